/*
 * The web server tests' tokens, made and judged by libdrelotoken.
 *
 * Reads one request a line from standard input, fields separated by tabs,
 * texts hex-encoded (a query string may hold any byte):
 *
 *   encode MODE KEY_DIR LIFETIME TAG NOW QUERY_HEX
 *       KEY_DIR "-" for none; LIFETIME seconds or "-"; TAG 0 or 1; NOW Unix
 *       seconds, 0 for the clock.  Answers "ok TOKEN" or "error KIND MESSAGE".
 *   decode KEY_DIRS MODES TOKEN_HEX
 *       KEY_DIRS ":"-separated, "-" for none; MODES the accepted digits
 *       ("1", "013").  Answers "ok QUERY_HEX" or "refused KIND REASON".
 *
 * and writes one answer a line (tab-separated), flushed after each.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <dreloToken.h>

#define MAX_LINE (1 << 20)
#define MAX_FIELDS 8
#define MAX_DIRS 8

static int hex_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/* Decodes hex in place; returns the byte count or -1. */
static long unhex(char *text) {
    size_t n = strlen(text);
    if (n % 2 != 0) return -1;
    for (size_t i = 0; i < n; i += 2) {
        int hi = hex_value((unsigned char)text[i]);
        int lo = hex_value((unsigned char)text[i + 1]);
        if (hi < 0 || lo < 0) return -1;
        text[i / 2] = (char)(hi << 4 | lo);
    }
    return (long)(n / 2);
}

static void print_hex(const char *bytes, size_t len) {
    for (size_t i = 0; i < len; ++i) printf("%02x", (unsigned char)bytes[i]);
}

static void encode(char **f, int nf) {
    if (nf != 7) {
        printf("error\targument\tencode takes 6 fields\n");
        return;
    }
    long query_len = unhex(f[6]);
    if (query_len < 0) {
        printf("error\targument\tquery is not hex\n");
        return;
    }
    drelo_encode_opts o = DRELO_ENCODE_OPTS_INIT;
    o.mode = atoi(f[1]);
    o.key_dir = strcmp(f[2], "-") == 0 ? NULL : f[2];
    o.has_lifetime = strcmp(f[3], "-") != 0;
    o.lifetime = o.has_lifetime ? atoll(f[3]) : 0;
    o.integrity = atoi(f[4]);
    o.now = atoll(f[5]);
    size_t cap = drelo_encode_bound(&o, f[6], (size_t)query_len);
    char *token = malloc(cap > 0 ? cap : 1);
    if (token == NULL) {
        printf("error\tno memory\tmalloc\n");
        return;
    }
    drelo_error err;
    size_t len = cap;
    int kind = drelo_encode(&o, f[6], (size_t)query_len, token, &len, &err);
    if (kind == DRELO_OK) {
        printf("ok\t%s\n", token);
    } else {
        printf("error\t%s\t%s\n", drelo_error_kind_name(kind), err.message);
    }
    free(token);
}

static void decode(char **f, int nf) {
    if (nf != 4) {
        printf("error\targument\tdecode takes 3 fields\n");
        return;
    }
    const char *dirs[MAX_DIRS];
    size_t dir_count = 0;
    if (strcmp(f[1], "-") != 0) {
        for (char *dir = strtok(f[1], ":"); dir != NULL && dir_count < MAX_DIRS;
             dir = strtok(NULL, ":")) {
            dirs[dir_count++] = dir;
        }
    }
    drelo_decode_opts o = DRELO_DECODE_OPTS_INIT;
    o.key_dirs = dir_count > 0 ? dirs : NULL;
    o.key_dir_count = dir_count;
    for (const char *m = f[2]; *m != '\0'; ++m) o.modes |= DRELO_MODE(*m - '0');
    long token_len = unhex(f[3]);
    if (token_len < 0) {
        printf("error\targument\ttoken is not hex\n");
        return;
    }
    size_t cap = drelo_decode_bound((size_t)token_len);
    char *query = malloc(cap > 0 ? cap : 1);
    if (query == NULL) {
        printf("error\tno memory\tmalloc\n");
        return;
    }
    drelo_error err;
    size_t len = cap;
    int kind = drelo_decode(&o, f[3], (size_t)token_len, query, &len, NULL, &err);
    if (kind == DRELO_OK) {
        printf("ok\t");
        print_hex(query, len);
        printf("\n");
    } else {
        printf("refused\t%s\t%s\n", drelo_error_kind_name(kind), drelo_reason_name(err.reason));
    }
    free(query);
}

int main(void) {
    char *line = malloc(MAX_LINE);
    if (line == NULL) return 1;
    while (fgets(line, MAX_LINE, stdin) != NULL) {
        line[strcspn(line, "\r\n")] = '\0';
        char *f[MAX_FIELDS];
        int nf = 0;
        for (char *p = line; nf < MAX_FIELDS;) {
            f[nf++] = p;
            p = strchr(p, '\t');
            if (p == NULL) break;
            *p++ = '\0';
        }
        if (strcmp(f[0], "encode") == 0) {
            encode(f, nf);
        } else if (strcmp(f[0], "decode") == 0) {
            decode(f, nf);
        } else {
            printf("error\targument\tunknown request %s\n", f[0]);
        }
        fflush(stdout);
    }
    free(line);
    return 0;
}
