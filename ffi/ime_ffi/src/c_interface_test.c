/* Drives the engine through its header from plain C: the header must compile as
 * C99, and the NULL and ownership rules must hold for a C caller. */
#include <stdio.h>
#include <string.h>

#include "ink_leaf_ime.h"

static int failures = 0;

#define CHECK(cond)                                                        \
    do {                                                                   \
        if (!(cond)) {                                                     \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                    \
        }                                                                  \
    } while (0)

static ImeKeyEvent key(int32_t code, const char *text) {
    ImeKeyEvent event;
    memset(&event, 0, sizeof event);
    event.key_code = code;
    event.text = text;
    return event;
}

int main(void) {
    ImeEngine *engine;
    ImeSession *session;
    ImeOutput *out;
    const char *letters = "nihao";
    size_t i;

    /* NULL handles are answered, never dereferenced. */
    CHECK(ime_session_new(NULL) == NULL);
    CHECK(ime_session_feed_key(NULL, key(IME_KEY_UNKNOWN, "a")) == NULL);
    CHECK(ime_session_reset(NULL) == NULL);
    CHECK(ime_session_toggle_mode(NULL) == NULL);
    CHECK(ime_session_commit_candidate(NULL, 0) == NULL);
    CHECK(ime_engine_clear_user_lexicon(NULL) == 0);
    CHECK(ime_engine_export_user_lexicon(NULL, "x.tsv") == 0);
    ime_engine_free(NULL);
    ime_session_free(NULL);
    ime_output_free(NULL);

    engine = ime_engine_new(NULL);
    CHECK(engine != NULL);
    if (engine == NULL) return 1;
    session = ime_session_new(engine);
    CHECK(session != NULL);
    if (session == NULL) return 1;

    out = NULL;
    for (i = 0; i < strlen(letters); ++i) {
        char text[2] = {0, 0};
        text[0] = letters[i];
        ime_output_free(out);
        out = ime_session_feed_key(session, key(IME_KEY_CHARACTER, text));
        CHECK(out != NULL);
    }
    CHECK(out != NULL && strcmp(out->preedit, "nihao") == 0);
    CHECK(out != NULL && out->candidate_count > 0 && out->candidates != NULL);
    CHECK(out != NULL && out->should_update_preedit == 1 && out->should_show_candidates == 1);
    CHECK(out != NULL && out->candidate_count > 0 && strcmp(out->candidates[0].text, "你好") == 0);
    CHECK(out != NULL && out->candidate_count > 0 && strcmp(out->candidates[0].source, "base") == 0);
    ime_output_free(out);

    /* The session outlives its engine handle. */
    ime_engine_free(engine);
    out = ime_session_feed_key(session, key(IME_KEY_SPACE, " "));
    CHECK(out != NULL && strcmp(out->commit_text, "你好") == 0 && out->should_commit == 1);
    ime_output_free(out);

    out = ime_session_commit_candidate(session, -1);
    CHECK(out != NULL && out->candidate_count == 0 && out->candidates == NULL);
    CHECK(out != NULL && out->preedit[0] == '\0' && out->commit_text[0] == '\0');
    CHECK(out != NULL && out->should_update_preedit == 0 && out->should_commit == 0 &&
          out->should_show_candidates == 0 && out->mode == IME_MODE_CHINESE);
    ime_output_free(out);

    out = ime_session_toggle_mode(session);
    CHECK(out != NULL && out->mode == IME_MODE_ENGLISH && out->should_update_preedit == 1);
    ime_output_free(out);

    ime_session_free(session);
    if (failures == 0) printf("c interface: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
