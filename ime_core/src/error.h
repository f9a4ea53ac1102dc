// Error kinds of the engine and the small result type every fallible operation returns.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <variant>

namespace ime_core {

// The engine's error kinds. They carry no message: callers only need the kind,
// and the C interface turns every failure into NULL or 0 anyway.
class ImeError {
public:
    enum Kind : std::uint8_t {
        InvalidLexiconFormat = 0,
        InvalidLexiconFrequency = 1,
        InvalidSettingsValue = 2,
        MissingLexiconField = 3,
        SettingsIo = 4,
        SettingsParse = 5,
        UserLexiconDatabase = 6,
    };

    constexpr ImeError(Kind kind) noexcept : kind_(kind) {}  // NOLINT: implicit by design

    constexpr Kind kind() const noexcept { return kind_; }
    // The fixed code string of the kind, e.g. "SETTINGS_IO".
    std::string_view code() const noexcept;

    friend constexpr bool operator==(ImeError a, ImeError b) noexcept { return a.kind_ == b.kind_; }

private:
    Kind kind_;
};

// Either a value or one ImeError. Expected failures travel as values; exceptions
// are reserved for broken invariants and resource exhaustion.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
    Result(ImeError error) : state_(std::in_place_index<1>, error) {}      // NOLINT: implicit by design
    Result(ImeError::Kind kind) : Result(ImeError(kind)) {}                 // NOLINT: implicit by design

    bool ok() const noexcept { return state_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }

    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    // Only meaningful when !ok().
    ImeError error() const { return std::get<1>(state_); }

private:
    std::variant<T, ImeError> state_;
};

// Success or one ImeError.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(ImeError error) : error_(error) {}                   // NOLINT: implicit by design
    Result(ImeError::Kind kind) : Result(ImeError(kind)) {}    // NOLINT: implicit by design

    bool ok() const noexcept { return !error_.has_value(); }
    explicit operator bool() const noexcept { return ok(); }
    ImeError error() const { return *error_; }

private:
    std::optional<ImeError> error_;
};

using Status = Result<void>;

// Raised when a caller breaks a precondition of the engine: a programming error,
// not an expected failure, so it is thrown rather than returned. The C interface's
// failure barrier catches it.
class PreconditionViolation : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

}  // namespace ime_core
