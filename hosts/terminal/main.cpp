// inkleaf-terminal: Inkleaf in a terminal, without a desktop.
#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "startup.h"
#include "terminal_host.h"
#include "terminal_io.h"

namespace {

// Widths of Chinese text on the screen come from the locale's character tables, which
// only a UTF-8 locale has; the C.UTF-8 locale is always there on the supported systems.
void useUtf8CharacterTables() {
    if (setlocale(LC_CTYPE, "") != nullptr && strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return;
    setlocale(LC_CTYPE, "C.UTF-8");
}

}  // namespace

int main(int argc, char** argv) {
    useUtf8CharacterTables();
    inkleaf::terminal::installSignalHandlers();
    const std::vector<std::string> arguments(argv, argv + argc);
    int status = 0;
    {
        inkleaf::terminal::TerminalHost host(STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO);
        status = inkleaf::runInkleaf(arguments, host);
    }
    // Shut down cleanly first, then end the way the signal asked, so callers see it.
    if (const int signal = inkleaf::terminal::receivedTerminationSignal(); signal != 0) {
        ::signal(signal, SIG_DFL);
        raise(signal);
    }
    return status;
}
