/*
 * type_pinyin: types the letters of its argument into a fresh engine session,
 * prints the candidates it sees, then presses Space and prints the commit.
 *
 *   type_pinyin nihao
 *   type_pinyin --settings ~/settings.json zhongguo
 */
#include <stdio.h>
#include <string.h>

#include "ink_leaf_ime.h"

/* Every field but the code and text is zeroed, so the event carries no modifiers and timestamp 0;
   the text pointer may be a stack buffer because the library reads it only during the call. */
static ImeKeyEvent key(int32_t code, const char *text) {
    ImeKeyEvent event;
    memset(&event, 0, sizeof event);
    event.key_code = code;
    event.text = text;
    return event;
}

static void print_candidates(const ImeOutput *out) {
    int32_t i;
    for (i = 0; i < out->candidate_count; ++i) {
        const ImeCandidate *c = &out->candidates[i];
        printf("  %d. %s [%s] %.0f %s\n", (int)(i + 1), c->text, c->pinyin, c->score, c->source);
    }
}

int main(int argc, char **argv) {
    const char *settings = NULL;
    const char *letters;
    ImeEngine *engine;
    ImeSession *session;
    ImeOutput *out = NULL;
    size_t i;

    /* Only two argument forms are accepted; anything else prints usage and exits with 2. */
    if (argc == 4 && strcmp(argv[1], "--settings") == 0) {
        settings = argv[2];
        letters = argv[3];
    } else if (argc == 2) {
        letters = argv[1];
    } else {
        fprintf(stderr, "usage: %s [--settings FILE] LETTERS\n", argv[0]);
        return 2;
    }

    /* A NULL settings path gives the built-in defaults and no user lexicon. */
    engine = ime_engine_new(settings);
    if (engine == NULL) {
        fprintf(stderr, "the engine could not be opened\n");
        return 1;
    }
    session = ime_session_new(engine);
    if (session == NULL) {
        ime_engine_free(engine);
        fprintf(stderr, "the session could not be opened\n");
        return 1;
    }

    /* Each letter goes in as a one-character string with IME_KEY_UNKNOWN, so its text decides the
       key. Each earlier record is freed first (NULL on the first pass is ignored), so only the
       last key's output stays. */
    for (i = 0; letters[i] != '\0'; ++i) {
        char text[2];
        text[0] = letters[i];
        text[1] = '\0';
        ime_output_free(out);
        out = ime_session_feed_key(session, key(IME_KEY_UNKNOWN, text));
    }
    /* out stays NULL for an empty argument or when memory runs out. */
    if (out != NULL) {
        printf("composition: %s\n", out->preedit);
        print_candidates(out);
    }
    ime_output_free(out);

    out = ime_session_feed_key(session, key(IME_KEY_SPACE, " "));
    if (out != NULL) {
        printf("commit: %s\n", out->commit_text);
        /* The candidates after a commit are predictions of the next word. */
        if (out->candidate_count > 0) {
            printf("next:\n");
            print_candidates(out);
        }
    }
    ime_output_free(out);

    ime_session_free(session);
    ime_engine_free(engine);
    return 0;
}
