/*
 * ink_leaf_ime.h: the C interface of the Inkleaf pinyin conversion engine.
 *
 * An engine is made from a settings document and holds the built-in dictionary,
 * the next-word table and the optional user lexicon. Each client gets a session,
 * which turns key events into output records: the composition to show, the text
 * to insert and the current page of candidates.
 *
 * Ownership: every handle is released with its own free function, every output
 * with ime_output_free, exactly once; all three accept NULL. No call lets a
 * failure escape: a call that cannot complete answers NULL or 0. Text is
 * NUL-terminated UTF-8; invalid input sequences are read as U+FFFD.
 */
#ifndef INK_LEAF_IME_H
#define INK_LEAF_IME_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define INK_LEAF_IME_API __attribute__((visibility("default")))
#else
#define INK_LEAF_IME_API
#endif

typedef struct ImeEngine ImeEngine;
typedef struct ImeSession ImeSession;

/* Key codes of ImeKeyEvent.key_code. Any other value is decided by the text. */
enum {
    IME_KEY_UNKNOWN = 0, /* decided by the text's first character */
    IME_KEY_SPACE = 1,
    IME_KEY_ENTER = 2,
    IME_KEY_BACKSPACE = 3,
    IME_KEY_ESCAPE = 4,
    IME_KEY_SHIFT = 5,
    IME_KEY_CTRL_SPACE = 6,
    IME_KEY_CAPS_LOCK = 7,
    IME_KEY_COMMA = 8,
    IME_KEY_PERIOD = 9,
    IME_KEY_MINUS = 10,
    IME_KEY_EQUAL = 11,
    IME_KEY_APOSTROPHE = 12,
    IME_KEY_SEMICOLON = 13,
    IME_KEY_PAGE_UP = 14,
    IME_KEY_PAGE_DOWN = 15,
    IME_KEY_ARROW_UP = 16,
    IME_KEY_ARROW_DOWN = 17,
    IME_KEY_CHARACTER = 100, /* an ASCII letter given as the text */
    IME_KEY_DIGIT = 101      /* an ASCII digit given as the text */
};

/* The input mode of an output: a 32-bit value. */
typedef int32_t ImeMode;
enum { IME_MODE_CHINESE = 0, IME_MODE_ENGLISH = 1 };

typedef struct ImeKeyEvent {
    int32_t key_code;
    const char *text; /* may be empty; NULL is read as empty */
    int32_t shift;    /* non-zero is true */
    int32_t ctrl;
    int32_t alt;
    int32_t meta;
    int32_t is_repeat;
    int64_t timestamp_ms;
} ImeKeyEvent;

typedef struct ImeCandidate {
    const char *text;
    const char *pinyin; /* syllables separated by one space; empty for predictions */
    double score;       /* the candidate's frequency */
    const char *source; /* "base", "user" or "prediction" */
} ImeCandidate;

typedef struct ImeOutput {
    const char *preedit;     /* never NULL */
    const char *commit_text; /* never NULL */
    ImeMode mode;
    int32_t should_update_preedit; /* 1 or 0 */
    int32_t should_commit;
    int32_t should_show_candidates;
    int32_t candidate_count;
    const ImeCandidate *candidates; /* NULL exactly when candidate_count is 0 */
} ImeOutput;

/* NULL or "" gives an engine with the built-in defaults and no user lexicon.
 * Otherwise the settings document at the path is read (any failure gives the
 * defaults). NULL when the user lexicon or a built-in table cannot be opened. */
INK_LEAF_IME_API ImeEngine *ime_engine_new(const char *settings_path);
INK_LEAF_IME_API void ime_engine_free(ImeEngine *engine);

/* Sessions share the engine's tables and stay usable after ime_engine_free. */
INK_LEAF_IME_API ImeSession *ime_session_new(ImeEngine *engine);
INK_LEAF_IME_API void ime_session_free(ImeSession *session);

INK_LEAF_IME_API ImeOutput *ime_session_reset(ImeSession *session);
INK_LEAF_IME_API ImeOutput *ime_session_feed_key(ImeSession *session, ImeKeyEvent event);
INK_LEAF_IME_API ImeOutput *ime_session_toggle_mode(ImeSession *session);
/* index counts from the start of the current page; a negative index changes nothing. */
INK_LEAF_IME_API ImeOutput *ime_session_commit_candidate(ImeSession *session, int32_t index);
INK_LEAF_IME_API void ime_output_free(ImeOutput *output);

/* 1 on success, 0 on failure (also when the engine has no user lexicon open). */
INK_LEAF_IME_API int32_t ime_engine_clear_user_lexicon(ImeEngine *engine);
/* Writes the user lexicon as tab-separated text; 1 on success, 0 on failure
 * (NULL or empty path, no user lexicon open, or an I/O or database error). */
INK_LEAF_IME_API int32_t ime_engine_export_user_lexicon(ImeEngine *engine, const char *path);

#ifdef __cplusplus
}
#endif

#endif /* INK_LEAF_IME_H */
