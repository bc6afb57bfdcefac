/* A C program of a partner that has only the installed libdrelotoken: it
 * makes a tagged token with a lifetime, opens it under the accepted modes
 * and the integrity rule, and checks that a changed token is refused.
 *   token_consumer KEY_DIR VERSION   (a key file ABC.des in KEY_DIR) */
#include <stdio.h>
#include <string.h>

#include <dreloToken.h>

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: token_consumer KEY_DIR VERSION\n");
        return 2;
    }
    if (strcmp(drelo_version(), argv[2]) != 0) {
        fprintf(stderr, "drelo_version() is %s, expected %s\n", drelo_version(), argv[2]);
        return 1;
    }
    const char *query = "PID=ABC0001&order=17";
    drelo_encode_opts eo = DRELO_ENCODE_OPTS_INIT;
    eo.mode = 1;
    eo.key_dir = argv[1];
    eo.has_lifetime = 1;
    eo.lifetime = 600;
    char token[512];
    size_t token_len = sizeof token;
    drelo_error err;
    if (drelo_encode(&eo, query, strlen(query), token, &token_len, &err) != DRELO_OK) {
        fprintf(stderr, "drelo_encode: %s (%s)\n", err.message, drelo_reason_name(err.reason));
        return 1;
    }
    const char *dirs[] = {argv[1]};
    drelo_decode_opts d = DRELO_DECODE_OPTS_INIT;
    d.key_dirs = dirs;
    d.key_dir_count = 1;
    d.require_expiry = 1;
    char out[512];
    size_t out_len = sizeof out;
    int mode = -1;
    if (drelo_decode(&d, token, token_len, out, &out_len, &mode, &err) != DRELO_OK ||
        strncmp(out, "PID=ABC0001&order=17&EXP=", 25) != 0 || !err.integrity || mode != 1) {
        fprintf(stderr, "drelo_decode: %s, gave \"%s\"\n", err.message, out);
        return 1;
    }
    token[token_len - 2] = token[token_len - 2] == 'A' ? 'B' : 'A';
    out_len = sizeof out;
    if (drelo_decode(&d, token, token_len, out, &out_len, &mode, &err) != DRELO_INVALID_TOKEN) {
        fprintf(stderr, "a changed token was not refused: %s\n", err.message);
        return 1;
    }
    printf("libdrelotoken %s: tagged token with a lifetime made, opened, a changed one refused\n",
           drelo_version());
    return 0;
}
