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
 * failure escape: a call that cannot complete answers NULL or 0.
 *
 * Text: every string passed in is NUL-terminated UTF-8 (invalid sequences are
 * read as U+FFFD) and is only read during the call; the library keeps no pointer
 * to it. Every string handed out is valid UTF-8 and belongs to the output record
 * it came in.
 *
 * Threads: the library starts none and calls back into nothing. An engine does
 * not change after ime_engine_new, so ime_session_new, ime_engine_clear_user_lexicon
 * and ime_engine_export_user_lexicon may run on several threads at once for one
 * engine (the user lexicon serialises its own work). A session has no lock: use
 * each one from one thread at a time; different sessions may run on different
 * threads at once, also when they come from one engine. An output record is
 * plain memory owned by the caller and may be read or freed on any thread. A
 * handle must not be freed while another thread is still using it.
 *
 * Blocking: calls that touch the user lexicon's database can wait for another
 * connection writing to it: a key or commit up to 250 ms (the user lexicon's
 * part is then skipped), a clear up to about a second.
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

/* Every string of an output record (the candidates' included) is never NULL and
 * lives until the record is passed to ime_output_free. */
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

/* Makes an engine. NULL or "" gives the built-in defaults and no user lexicon;
 * otherwise the settings document at the path is read (a file that is missing,
 * unreadable, not a regular file, over 1 MiB or not a valid document gives the
 * defaults, which name no user lexicon). The path is read during the call only.
 * Returns a new handle for ime_engine_free, or NULL when the user lexicon named
 * by the settings or a built-in table cannot be opened; a caller may then try
 * again with NULL. The user lexicon's folders are made 0700 and a new database
 * file 0600. Every engine parses the built-in tables anew. */
INK_LEAF_IME_API ImeEngine *ime_engine_new(const char *settings_path);

/* Releases the engine handle. Sessions made from it keep what they share with it
 * and stay usable. NULL is ignored. */
INK_LEAF_IME_API void ime_engine_free(ImeEngine *engine);

/* Makes a session (one composition, for one client) that shares the engine's
 * tables and user lexicon. Returns a new handle for ime_session_free, or NULL for
 * a NULL engine or when memory runs out. */
INK_LEAF_IME_API ImeSession *ime_session_new(ImeEngine *engine);

/* Releases the session handle. Outputs it returned stay valid. NULL is ignored. */
INK_LEAF_IME_API void ime_session_free(ImeSession *session);

/* The session calls below each return a new output record for ime_output_free,
 * or NULL for a NULL session or when memory runs out. A record and all its strings stay valid and unchanged until it is passed
 * to ime_output_free, whatever happens to the session or engine meanwhile. */

/* Drops the composition and forgets the last commit; the mode stays. */
INK_LEAF_IME_API ImeOutput *ime_session_reset(ImeSession *session);
/* Handles one key. The event's text is read during the call only. */
INK_LEAF_IME_API ImeOutput *ime_session_feed_key(ImeSession *session, ImeKeyEvent event);
/* Drops the composition and switches between Chinese and English. */
INK_LEAF_IME_API ImeOutput *ime_session_toggle_mode(ImeSession *session);
/* Commits the candidate at index, counted from the start of the current page;
 * an index that designates no candidate, negative ones included, changes nothing. */
INK_LEAF_IME_API ImeOutput *ime_session_commit_candidate(ImeSession *session, int32_t index);

/* Releases an output record and every string and candidate it points to. Only
 * pointers returned by this library, each once; NULL is ignored. */
INK_LEAF_IME_API void ime_output_free(ImeOutput *output);

/* Deletes every learned word. Returns 1 only when none of them is left readable
 * in the database files; 0 for a NULL engine, an engine without a user lexicon,
 * a database error, or when another connection keeps reading the database for
 * longer than about a second (the words are gone from lookups then, but still on
 * disk until a later clear succeeds). */
INK_LEAF_IME_API int32_t ime_engine_clear_user_lexicon(ImeEngine *engine);
/* Writes the user lexicon to path as tab-separated text (a header line, then one
 * line per word, newest first), replacing the file in one step; a new file gets
 * mode 0600, a replaced one keeps its mode. The path is read during the call only.
 * Returns 1 on success; 0 for a NULL engine, a NULL or empty path, an engine
 * without a user lexicon, or an I/O or database error, and then any earlier file
 * at path is left as it was. */
INK_LEAF_IME_API int32_t ime_engine_export_user_lexicon(ImeEngine *engine, const char *path);

#ifdef __cplusplus
}
#endif

#endif /* INK_LEAF_IME_H */
