/*
 * ngx_http_drelo_module - checks dreloCrypt tokens where requests arrive.
 *
 * In every location where a drelo_* directive applies (set there or
 * inherited from server or http), the request's token (drelo_token, the
 * query string by default) is opened with libdrelotoken once per request:
 * in the access phase when drelo_reject is on, else when a $drelo_*
 * variable is first read.  The result lives in the request's context and
 * survives internal redirects, so an error_page shows the result of the
 * request it answers instead of checking (and refusing) again.  Elsewhere the module does
 * nothing: its access handler is installed only when some location uses
 * it, and its variables are empty there.
 */
#include <ngx_config.h>
#include <ngx_core.h>
#include <ngx_http.h>

#include <dreloToken.h>

#include "drelo_edge.h"

/* Zero, so the zeroed memory of a new configuration already means "not set". After a merge just
   DRELO_TOKEN_ARGS or DRELO_TOKEN_VALUE remain, because the merge turns the unset and off states
   into one of those two and records off in enabled instead. */
#define DRELO_TOKEN_UNSET 0
#define DRELO_TOKEN_ARGS 1  /* the request's query string */
#define DRELO_TOKEN_VALUE 2 /* a complex value */
#define DRELO_TOKEN_OFF 3   /* drelo_token off */

/* Must stay equal to what drelo_edge_refusal returns for an expired token: the access handler
   compares the two to treat that status specially under "satisfy any". */
#define DRELO_HTTP_GONE 410

/* One per configuration level, allocated from the configuration pool. Directives and the merge
   write it; requests just read it, so several requests can share one at a time. The fields down to
   reject hold the directives' values or an unset mark until the merge resolves them. */
typedef struct {
    ngx_uint_t token_source; /* DRELO_TOKEN_* */
    /* Meaningful when token_source is DRELO_TOKEN_VALUE. An inheriting level shares the parent's
       compiled value instead of compiling it again. */
    ngx_http_complex_value_t *token;
    ngx_array_t *key_dirs; /* of ngx_str_t, each terminated */
    /* A single path, terminated like the directories. After the merge at most one of key_dirs and
       key_ring is non-null. */
    ngx_str_t *key_ring;
    /* A mask of DRELO_MODE values, one for each accepted crypto mode. */
    ngx_uint_t modes;
    ngx_flag_t require_expiry;
    time_t leeway;
    time_t max_lifetime; /* -1: drelo_max_lifetime off */
    ngx_flag_t require_integrity;
    ngx_flag_t reject;

    /* Made by the merge. */
    ngx_flag_t enabled;
    /* The paths of key_dirs as plain C strings. It borrows their text and is itself borrowed by
       opts.key_dirs, so all three have to live equally long; the shared pool sees to that. */
    const char **key_dir_list;
    /* Handed to the library for each decode made under this configuration. It points into the
       fields above, so a change to them after the merge would not reach it consistently. */
    drelo_decode_opts opts;
} ngx_http_drelo_loc_conf_t;

/* Starts zeroed, is raised by the merge of any enabled level and is read by the postconfiguration
   step, which nginx runs after all merges. */
typedef struct {
    ngx_flag_t used; /* some location checks tokens */
} ngx_http_drelo_main_conf_t;

/* Lives inside the pool cleanup record that wipes it, so the context and its wipe cannot be
   separated. A request keeps one context and reuses it when the token has to be decoded again
   under another location. */
typedef struct {
    /* Tells contexts apart in the cleanup list, since a subrequest uses the same pool as its
       parent. */
    ngx_http_request_t *request;
    /* Compared by address: the same pointer means the same options and token source, so the stored
       result can be reused. */
    ngx_http_drelo_loc_conf_t *conf; /* the configuration the result was made under */
    unsigned rejected : 1;           /* the access phase refused the request */
    drelo_edge_result result;
} ngx_http_drelo_ctx_t;

/* What a variable shows (ngx_http_variable_t.data). */
enum {
    DRELO_VAR_STATUS,
    DRELO_VAR_QUERY,
    DRELO_VAR_MODE,
    DRELO_VAR_EXPIRES,
    DRELO_VAR_KEY_INDEX,
    DRELO_VAR_KEY_STAGE,
    DRELO_VAR_INTEGRITY,
    DRELO_VAR_REASON
};

static ngx_int_t ngx_http_drelo_add_variables(ngx_conf_t *cf);
static ngx_int_t ngx_http_drelo_init(ngx_conf_t *cf);
static void *ngx_http_drelo_create_main_conf(ngx_conf_t *cf);
static void *ngx_http_drelo_create_loc_conf(ngx_conf_t *cf);
static char *ngx_http_drelo_merge_loc_conf(ngx_conf_t *cf, void *parent, void *child);
static char *ngx_http_drelo_token(ngx_conf_t *cf, ngx_command_t *cmd, void *conf);
static char *ngx_http_drelo_key_dirs(ngx_conf_t *cf, ngx_command_t *cmd, void *conf);
static char *ngx_http_drelo_key_ring(ngx_conf_t *cf, ngx_command_t *cmd, void *conf);
static char *ngx_http_drelo_modes(ngx_conf_t *cf, ngx_command_t *cmd, void *conf);
static char *ngx_http_drelo_max_lifetime(ngx_conf_t *cf, ngx_command_t *cmd, void *conf);

/* Directives are accepted in http, server and location blocks. The flag for "if" blocks inside a
   location is absent, so nginx refuses them there. */
#define DRELO_CONF_LEVELS (NGX_HTTP_MAIN_CONF | NGX_HTTP_SRV_CONF | NGX_HTTP_LOC_CONF)

/* Directives with their own handler pass offset 0, because the handler picks its field itself. The
   flag and seconds slots write through offsetof and report a duplicate when the field no longer
   holds NGX_CONF_UNSET, so those fields have to start with that mark. */
static ngx_command_t ngx_http_drelo_commands[] = {
    {ngx_string("drelo_token"), DRELO_CONF_LEVELS | NGX_CONF_TAKE1, ngx_http_drelo_token,
     NGX_HTTP_LOC_CONF_OFFSET, 0, NULL},
    {ngx_string("drelo_key_dirs"), DRELO_CONF_LEVELS | NGX_CONF_1MORE, ngx_http_drelo_key_dirs,
     NGX_HTTP_LOC_CONF_OFFSET, 0, NULL},
    {ngx_string("drelo_key_ring"), DRELO_CONF_LEVELS | NGX_CONF_TAKE1, ngx_http_drelo_key_ring,
     NGX_HTTP_LOC_CONF_OFFSET, 0, NULL},
    {ngx_string("drelo_modes"), DRELO_CONF_LEVELS | NGX_CONF_1MORE, ngx_http_drelo_modes,
     NGX_HTTP_LOC_CONF_OFFSET, 0, NULL},
    {ngx_string("drelo_require_expiry"), DRELO_CONF_LEVELS | NGX_CONF_FLAG, ngx_conf_set_flag_slot,
     NGX_HTTP_LOC_CONF_OFFSET, offsetof(ngx_http_drelo_loc_conf_t, require_expiry), NULL},
    {ngx_string("drelo_leeway"), DRELO_CONF_LEVELS | NGX_CONF_TAKE1, ngx_conf_set_sec_slot,
     NGX_HTTP_LOC_CONF_OFFSET, offsetof(ngx_http_drelo_loc_conf_t, leeway), NULL},
    {ngx_string("drelo_max_lifetime"), DRELO_CONF_LEVELS | NGX_CONF_TAKE1,
     ngx_http_drelo_max_lifetime, NGX_HTTP_LOC_CONF_OFFSET, 0, NULL},
    {ngx_string("drelo_require_integrity"), DRELO_CONF_LEVELS | NGX_CONF_FLAG,
     ngx_conf_set_flag_slot, NGX_HTTP_LOC_CONF_OFFSET,
     offsetof(ngx_http_drelo_loc_conf_t, require_integrity), NULL},
    {ngx_string("drelo_reject"), DRELO_CONF_LEVELS | NGX_CONF_FLAG, ngx_conf_set_flag_slot,
     NGX_HTTP_LOC_CONF_OFFSET, offsetof(ngx_http_drelo_loc_conf_t, reject), NULL},
    ngx_null_command};

/* There is no server configuration: values written in http or server blocks are kept in the
   location configuration of that level and reach the locations through the merge. */
static ngx_http_module_t ngx_http_drelo_module_ctx = {
    ngx_http_drelo_add_variables,    /* preconfiguration */
    ngx_http_drelo_init,             /* postconfiguration */
    ngx_http_drelo_create_main_conf, /* create main configuration */
    NULL,                            /* init main configuration */
    NULL,                            /* create server configuration */
    NULL,                            /* merge server configuration */
    ngx_http_drelo_create_loc_conf,  /* create location configuration */
    ngx_http_drelo_merge_loc_conf    /* merge location configuration */
};

ngx_module_t ngx_http_drelo_module = {NGX_MODULE_V1,
                                      &ngx_http_drelo_module_ctx,
                                      ngx_http_drelo_commands,
                                      NGX_HTTP_MODULE,
                                      NULL,
                                      NULL,
                                      NULL,
                                      NULL,
                                      NULL,
                                      NULL,
                                      NULL,
                                      NGX_MODULE_V1_PADDING};

/* ------------------------------------------------------------ directives */

static char *ngx_http_drelo_token(ngx_conf_t *cf, ngx_command_t *cmd, void *conf) {
    ngx_http_drelo_loc_conf_t *dlcf = conf;
    ngx_str_t *value = cf->args->elts;
    if (dlcf->token_source != DRELO_TOKEN_UNSET) return "is duplicate";
    /* A plain string comparison works because nginx terminates the arguments it parses. The word
       is recognised before compiling, as it would otherwise become a constant token text. */
    if (ngx_strcmp(value[1].data, "off") == 0) {
        dlcf->token_source = DRELO_TOKEN_OFF;
        return NGX_CONF_OK;
    }
    /* Compiling once here lets each request just evaluate the value. Text with variables, such as
       "$arg_t", yields a different token for each request; a syntax error in it stops the
       configuration from loading. */
    ngx_http_compile_complex_value_t ccv;
    ngx_memzero(&ccv, sizeof(ccv));
    ccv.cf = cf;
    ccv.value = &value[1];
    ccv.complex_value = ngx_palloc(cf->pool, sizeof(ngx_http_complex_value_t));
    if (ccv.complex_value == NULL) return NGX_CONF_ERROR;
    if (ngx_http_compile_complex_value(&ccv) != NGX_OK) return NGX_CONF_ERROR;
    dlcf->token = ccv.complex_value;
    dlcf->token_source = DRELO_TOKEN_VALUE;
    return NGX_CONF_OK;
}

/* A key directory's path, relative ones taken from the configuration's
 * folder; warns when it is not a directory now (keys may come later). */
static ngx_int_t ngx_http_drelo_key_path(ngx_conf_t *cf, ngx_str_t *path) {
    /* The library receives the path as a C string, which would end at an embedded zero byte and so
       name another directory than the one logged. An empty path is refused too, as completing it
       would yield the configuration folder itself. */
    if (path->len == 0 || ngx_strlchr(path->data, path->data + path->len, '\0') != NULL) {
        ngx_conf_log_error(NGX_LOG_EMERG, cf, 0, "invalid key directory \"%V\"", path);
        return NGX_ERROR;
    }
    /* The last argument selects the folder of the configuration file instead of the server's
       prefix as the base. An absolute path stays as it is. */
    if (ngx_conf_full_name(cf->cycle, path, 1) != NGX_OK) return NGX_ERROR;
    /* One byte more than the length holds the terminator, which path->len leaves out. The caller's
       ngx_str_t is changed in place to point at this copy. */
    u_char *terminated = ngx_pnalloc(cf->pool, path->len + 1);
    if (terminated == NULL) return NGX_ERROR;
    ngx_memcpy(terminated, path->data, path->len);
    terminated[path->len] = '\0';
    path->data = terminated;
    ngx_file_info_t info;
    /* Both findings are warnings and the function still succeeds, so a missing directory does not
       keep the server from starting. */
    if (ngx_file_info(terminated, &info) == NGX_FILE_ERROR) {
        ngx_conf_log_error(NGX_LOG_WARN, cf, ngx_errno, "key directory \"%s\" cannot be read",
                           terminated);
    } else if (!ngx_is_dir(&info)) {
        ngx_conf_log_error(NGX_LOG_WARN, cf, 0, "key directory \"%s\" is not a directory",
                           terminated);
    }
    return NGX_OK;
}

static char *ngx_http_drelo_key_dirs(ngx_conf_t *cf, ngx_command_t *cmd, void *conf) {
    ngx_http_drelo_loc_conf_t *dlcf = conf;
    if (dlcf->key_dirs != NGX_CONF_UNSET_PTR) return "is duplicate";
    ngx_str_t *value = cf->args->elts;
    /* Sized for the arguments without the directive's own name, which is element 0; the loop
       starts at 1 for the same reason. "drelo_key_dirs a b" has three elements and makes room for
       two. */
    dlcf->key_dirs = ngx_array_create(cf->pool, cf->args->nelts - 1, sizeof(ngx_str_t));
    if (dlcf->key_dirs == NULL) return NGX_CONF_ERROR;
    for (ngx_uint_t i = 1; i < cf->args->nelts; i++) {
        ngx_str_t *dir = ngx_array_push(dlcf->key_dirs);
        if (dir == NULL) return NGX_CONF_ERROR;
        *dir = value[i];
        /* Completes the array's own copy in place. The order of the directories is kept, and it is
           this order that the key index of a result refers to. */
        if (ngx_http_drelo_key_path(cf, dir) != NGX_OK) return NGX_CONF_ERROR;
    }
    return NGX_CONF_OK;
}

static char *ngx_http_drelo_key_ring(ngx_conf_t *cf, ngx_command_t *cmd, void *conf) {
    ngx_http_drelo_loc_conf_t *dlcf = conf;
    if (dlcf->key_ring != NGX_CONF_UNSET_PTR) return "is duplicate";
    ngx_str_t *value = cf->args->elts;
    dlcf->key_ring = ngx_palloc(cf->pool, sizeof(ngx_str_t));
    if (dlcf->key_ring == NULL) return NGX_CONF_ERROR;
    *dlcf->key_ring = value[1];
    if (ngx_http_drelo_key_path(cf, dlcf->key_ring) != NGX_OK) return NGX_CONF_ERROR;
    return NGX_CONF_OK;
}

static char *ngx_http_drelo_modes(ngx_conf_t *cf, ngx_command_t *cmd, void *conf) {
    ngx_http_drelo_loc_conf_t *dlcf = conf;
    if (dlcf->modes != NGX_CONF_UNSET_UINT) return "is duplicate";
    ngx_str_t *value = cf->args->elts;
    /* The unset mark has all bits set, so the mask has to be cleared before modes are ORed in, or
       every mode would seem accepted. */
    dlcf->modes = 0;
    for (ngx_uint_t i = 1; i < cf->args->nelts; i++) {
        /* The length is checked first, so that "13" is refused instead of being read as mode 1,
           and data[0] is read just when it exists. */
        if (value[i].len != 1 ||
            (value[i].data[0] != '0' && value[i].data[0] != '1' && value[i].data[0] != '3')) {
            ngx_conf_log_error(NGX_LOG_EMERG, cf, 0,
                               "invalid crypto mode \"%V\": the modes are 0, 1 and 3", &value[i]);
            return NGX_CONF_ERROR;
        }
        /* ORing makes order and repetition harmless: "1 3", "3 1" and "1 3 3" all give
           DRELO_MODE(1) | DRELO_MODE(3). */
        dlcf->modes |= DRELO_MODE(value[i].data[0] - '0');
    }
    return NGX_CONF_OK;
}

static char *ngx_http_drelo_max_lifetime(ngx_conf_t *cf, ngx_command_t *cmd, void *conf) {
    ngx_http_drelo_loc_conf_t *dlcf = conf;
    if (dlcf->max_lifetime != NGX_CONF_UNSET) return "is duplicate";
    ngx_str_t *value = cf->args->elts;
    if (ngx_strcmp(value[1].data, "off") == 0) {
        dlcf->max_lifetime = -1;
        return NGX_CONF_OK;
    }
    /* The second argument asks for seconds instead of milliseconds, so "5m" gives 300 and "1d"
       gives 86400. */
    ngx_int_t seconds = ngx_parse_time(&value[1], 1);
    if (seconds == NGX_ERROR) return "invalid value";
    dlcf->max_lifetime = (time_t)seconds;
    return NGX_CONF_OK;
}

/* ------------------------------------------------------------ configuration */

static void *ngx_http_drelo_create_main_conf(ngx_conf_t *cf) {
    return ngx_pcalloc(cf->pool, sizeof(ngx_http_drelo_main_conf_t));
}

static void *ngx_http_drelo_create_loc_conf(ngx_conf_t *cf) {
    /* Zeroing leaves the token, the directory list and the options empty. The fields below need
       explicit marks, since 0 is a valid setting for the flags and times and null means "no keys"
       after the merge. */
    ngx_http_drelo_loc_conf_t *conf = ngx_pcalloc(cf->pool, sizeof(ngx_http_drelo_loc_conf_t));
    if (conf == NULL) return NULL;
    conf->token_source = DRELO_TOKEN_UNSET;
    conf->key_dirs = NGX_CONF_UNSET_PTR;
    conf->key_ring = NGX_CONF_UNSET_PTR;
    conf->modes = NGX_CONF_UNSET_UINT;
    conf->require_expiry = NGX_CONF_UNSET;
    conf->leeway = NGX_CONF_UNSET;
    conf->max_lifetime = NGX_CONF_UNSET;
    conf->require_integrity = NGX_CONF_UNSET;
    conf->reject = NGX_CONF_UNSET;
    conf->enabled = NGX_CONF_UNSET;
    return conf;
}

/* Whether a drelo_* directive was written at this level itself. */
static ngx_flag_t ngx_http_drelo_set_here(const ngx_http_drelo_loc_conf_t *conf) {
    /* Has to be asked before the merge fills the fields: afterwards an inherited or default value
       looks the same as one written here. */
    return conf->token_source != DRELO_TOKEN_UNSET || conf->key_dirs != NGX_CONF_UNSET_PTR ||
           conf->key_ring != NGX_CONF_UNSET_PTR || conf->modes != NGX_CONF_UNSET_UINT ||
           conf->require_expiry != NGX_CONF_UNSET || conf->leeway != NGX_CONF_UNSET ||
           conf->max_lifetime != NGX_CONF_UNSET || conf->require_integrity != NGX_CONF_UNSET ||
           conf->reject != NGX_CONF_UNSET;
}

/* The http level is never merged itself: its state follows from what was
 * written there. */
static ngx_flag_t ngx_http_drelo_enabled(const ngx_http_drelo_loc_conf_t *conf) {
    /* A merged level already carries its answer. Recomputing it would give the wrong one, since
       the merge has replaced the unset marks that ngx_http_drelo_set_here looks for. */
    if (conf->enabled != NGX_CONF_UNSET) return conf->enabled;
    if (conf->token_source == DRELO_TOKEN_OFF) return 0;
    return ngx_http_drelo_set_here(conf);
}

/* A decode with these options, of an empty token, tells whether the
 * library takes them (an argument error) before any request comes. */
static char *ngx_http_drelo_check_options(ngx_conf_t *cf, ngx_http_drelo_loc_conf_t *conf) {
    /* The bound for a token of length 0. It is also passed by address as the capacity of the
       output buffer, and the allocation asks for at least one byte. */
    size_t cap = drelo_decode_bound(0);
    char *probe = ngx_pnalloc(cf->pool, cap > 0 ? cap : 1);
    if (probe == NULL) return NGX_CONF_ERROR;
    drelo_error err;
    int kind = drelo_decode(&conf->opts, "", 0, probe, &cap, NULL, &err);
    /* An empty token is expected to be refused, so other kinds do not matter here. Just a
       complaint about the options or a lack of memory stops the configuration from loading. */
    if (kind == DRELO_ARGUMENT || kind == DRELO_NOMEM) {
        ngx_conf_log_error(NGX_LOG_EMERG, cf, 0, "drelo options refused: %s", err.message);
        return NGX_CONF_ERROR;
    }
    return NGX_CONF_OK;
}

static char *ngx_http_drelo_merge_loc_conf(ngx_conf_t *cf, void *parent, void *child) {
    ngx_http_drelo_loc_conf_t *prev = parent;
    ngx_http_drelo_loc_conf_t *conf = child;

    /* Settled before any field is inherited, while the unset marks still show what was written
       here. Example: with drelo_modes in a server, a plain location inherits 1, a location with
       "drelo_token off" gets 0, and a location nested in that one with "drelo_reject on" gets 1
       again. */
    if (conf->token_source == DRELO_TOKEN_OFF) {
        conf->enabled = 0;
    } else if (ngx_http_drelo_set_here(conf)) {
        conf->enabled = 1;
    } else {
        conf->enabled = ngx_http_drelo_enabled(prev);
    }
    /* A switched-off level still takes over the parent's token value, so that a location nested in
       it which turns the checks on again finds the same token source. Without a value to inherit,
       the query string is used. */
    if (conf->token_source == DRELO_TOKEN_UNSET || conf->token_source == DRELO_TOKEN_OFF) {
        if (prev->token_source == DRELO_TOKEN_VALUE) {
            conf->token_source = DRELO_TOKEN_VALUE;
            conf->token = prev->token;
        } else {
            conf->token_source = DRELO_TOKEN_ARGS;
        }
    }
    /* A key directory list and a key ring replace each other. */
    if (conf->key_dirs == NGX_CONF_UNSET_PTR && conf->key_ring == NGX_CONF_UNSET_PTR) {
        /* Both are taken together, and just when neither is written here. A location with its own
           ring under a server with directories therefore keeps the ring, and its key_dirs stays
           unset. */
        conf->key_dirs = prev->key_dirs;
        conf->key_ring = prev->key_ring;
    }
    /* With null as both parent and default, this merely turns a leftover unset mark into null. The
       tests below and the building of the options compare with null, and the mark is a non-null
       pointer that must not be followed. */
    ngx_conf_merge_ptr_value(conf->key_dirs, NULL, NULL);
    ngx_conf_merge_ptr_value(conf->key_ring, NULL, NULL);
    /* Since a level that sets one of them inherits neither, both are present when they were
       written side by side, at this level or at the http level it inherits from. */
    if (conf->key_dirs != NULL && conf->key_ring != NULL) {
        ngx_conf_log_error(NGX_LOG_EMERG, cf, 0,
                           "\"drelo_key_dirs\" and \"drelo_key_ring\" exclude each other");
        return NGX_CONF_ERROR;
    }
    /* These macros take this level's value, else the parent's, else the default. Without
       directives that means mode 1 alone, no required expiry or integrity, no leeway, and
       rejection switched on. */
    ngx_conf_merge_uint_value(conf->modes, prev->modes, DRELO_MODE(1));
    ngx_conf_merge_value(conf->require_expiry, prev->require_expiry, 0);
    ngx_conf_merge_sec_value(conf->leeway, prev->leeway, 0);
    ngx_conf_merge_sec_value(conf->max_lifetime, prev->max_lifetime, -1);
    ngx_conf_merge_value(conf->require_integrity, prev->require_integrity, 0);
    ngx_conf_merge_value(conf->reject, prev->reject, 1);

    /* The library's defaults come as an initializer, so they are built in a local variable and
       copied. Options without a directive keep these defaults. */
    drelo_decode_opts init = DRELO_DECODE_OPTS_INIT;
    conf->opts = init;
    if (conf->key_dirs != NULL) {
        ngx_str_t *dirs = conf->key_dirs->elts;
        conf->key_dir_list = ngx_palloc(cf->pool, conf->key_dirs->nelts * sizeof(char *));
        if (conf->key_dir_list == NULL) return NGX_CONF_ERROR;
        for (ngx_uint_t i = 0; i < conf->key_dirs->nelts; i++) {
            /* Copies pointers, not text: the strings were terminated by ngx_http_drelo_key_path
               and belong to the configuration pool. */
            conf->key_dir_list[i] = (const char *)dirs[i].data;
        }
        conf->opts.key_dirs = conf->key_dir_list;
        conf->opts.key_dir_count = conf->key_dirs->nelts;
    }
    if (conf->key_ring != NULL) conf->opts.key_ring = (const char *)conf->key_ring->data;
    conf->opts.modes = (unsigned)conf->modes;
    conf->opts.require_expiry = conf->require_expiry ? 1 : 0;
    conf->opts.leeway = conf->leeway;
    /* The limit and its presence are passed separately, so a lifetime of 0 still counts as a
       limit, while a negative value means there is none. */
    conf->opts.has_max_lifetime = conf->max_lifetime >= 0;
    conf->opts.max_lifetime = conf->max_lifetime >= 0 ? conf->max_lifetime : 0;
    conf->opts.require_integrity = conf->require_integrity ? 1 : 0;

    /* A disabled level needs neither the access handler nor a trial decode, so its options cannot
       stop the server from starting. Nested locations inherit from the separate fields, which are
       complete by now. */
    if (!conf->enabled) return NGX_CONF_OK;
    ngx_http_drelo_main_conf_t *dmcf =
        ngx_http_conf_get_module_main_conf(cf, ngx_http_drelo_module);
    dmcf->used = 1;
    return ngx_http_drelo_check_options(cf, conf);
}

/* ------------------------------------------------------------ the check */

static void ngx_http_drelo_cleanup(void *data) {
    /* nginx runs cleanup handlers before it frees the pool's memory, so the query is still there
       to be overwritten. The function's address also serves ngx_http_drelo_find_ctx as the mark of
       this module's records. */
    ngx_http_drelo_ctx_t *ctx = data;
    drelo_edge_wipe(&ctx->result);
}

/* ngx_pnalloc gives no alignment, which suits text. The memory is released with the pool, so
   nothing here frees it. */
static void *ngx_http_drelo_alloc(void *pool, size_t size) { return ngx_pnalloc(pool, size); }

/* The context of this request made before an internal redirect cleared the
 * module contexts: the pool's cleanup list still holds it. */
static ngx_http_drelo_ctx_t *ngx_http_drelo_find_ctx(ngx_http_request_t *r) {
    ngx_http_drelo_ctx_t *ctx = ngx_http_get_module_ctx(r, ngx_http_drelo_module);
    /* Without an internal redirect or subrequest the contexts were not cleared, so a null context
       is final and the walk through the cleanup list is spared. */
    if (ctx != NULL || !r->internal) return ctx;
    for (ngx_pool_cleanup_t *cln = r->pool->cleanup; cln != NULL; cln = cln->next) {
        if (cln->handler == ngx_http_drelo_cleanup) {
            ctx = cln->data;
            /* The list may hold contexts of the parent request or of sibling subrequests, whose
               tokens are not this one's. Without this test their result would be shown here. */
            if (ctx->request == r) {
                /* Puts the context back in its usual place, so later lookups find it without
                   walking the list. */
                ngx_http_set_ctx(r, ctx, ngx_http_drelo_module);
                return ctx;
            }
        }
    }
    return NULL;
}

static void ngx_http_drelo_log(ngx_http_request_t *r, const drelo_edge_result *result) {
    const enum drelo_edge_severity severity = drelo_edge_log_severity(result);
    if (severity == DRELO_EDGE_QUIET) return;
    /* Refusals that any visitor can cause stay at the info level, so they do not fill an error log
       kept at a higher threshold. */
    const ngx_uint_t level = severity == DRELO_EDGE_ERROR ? NGX_LOG_ERR : NGX_LOG_INFO;
    ngx_log_error(level, r->connection->log, 0,
                  "drelo: token not accepted: %s (%s), key directory %i",
                  drelo_edge_status(result->kind), drelo_reason_name(result->reason),
                  (ngx_int_t)result->key_index);
}

/* The result for this request under conf, made on first use. */
static ngx_http_drelo_ctx_t *ngx_http_drelo_result(ngx_http_request_t *r,
                                                   ngx_http_drelo_loc_conf_t *conf) {
    ngx_http_drelo_ctx_t *ctx = ngx_http_drelo_find_ctx(r);
    /* An error page shows the result of the request it answers, made under
     * that request's location: its own URI carries no token. */
    if (ctx != NULL && (ctx->conf == conf || ctx->rejected || r->error_page)) return ctx;
    /* Registers the wipe before anything is decoded, so no decoded query can exist without a
       cleanup. If the record cannot be allocated, the token is not opened at all. */
    if (ctx == NULL) {
        ngx_pool_cleanup_t *cln = ngx_pool_cleanup_add(r->pool, sizeof(ngx_http_drelo_ctx_t));
        if (cln == NULL) return NULL;
        ctx = cln->data;
        /* The record's memory comes uninitialised. It has to be cleared before the handler is
           attached, because the wipe may run on a result that no decode ever filled and must find
           a null query there. */
        ngx_memzero(ctx, sizeof(*ctx));
        cln->handler = ngx_http_drelo_cleanup;
        ctx->request = r;
        ngx_http_set_ctx(r, ctx, ngx_http_drelo_module);
    } else {
        /* Reached when an internal redirect led to a location with another configuration. The old
           query is wiped first, since the next decode overwrites the pointer to it and the cleanup
           would no longer reach it. */
        drelo_edge_wipe(&ctx->result);
    }
    ctx->conf = conf;

    ngx_str_t token;
    if (conf->token_source == DRELO_TOKEN_VALUE) {
        if (ngx_http_complex_value(r, conf->token, &token) != NGX_OK) return NULL;
    } else {
        /* The query string comes without its "?". A request without one passes a null or empty
           token, which drelo_edge_check treats as the empty token. */
        token = r->args;
    }
    drelo_edge_check(&conf->opts, (const char *)token.data, token.len, ngx_http_drelo_alloc,
                     r->pool, &ctx->result);
    ngx_log_debug4(NGX_LOG_DEBUG_HTTP, r->connection->log, 0,
                   "drelo: %s (%s), mode %d, query \"%s\"", drelo_edge_status(ctx->result.kind),
                   drelo_reason_name(ctx->result.reason), ctx->result.mode,
                   ctx->result.query != NULL ? ctx->result.query : "");
    /* Placed after the early return for stored results, so a refusal is logged once for each
       decode, however many variables read it. */
    ngx_http_drelo_log(r, &ctx->result);
    return ctx;
}

static ngx_int_t ngx_http_drelo_access_handler(ngx_http_request_t *r) {
    ngx_http_drelo_loc_conf_t *conf = ngx_http_get_module_loc_conf(r, ngx_http_drelo_module);
    /* Declining leaves the decision to other access handlers. With drelo_reject off the token is
       not opened here at all; reading a variable does that later, and a bad token just shows in
       its value. */
    if (!conf->enabled || !conf->reject) return NGX_DECLINED;
    ngx_http_drelo_ctx_t *ctx = ngx_http_drelo_result(r, conf);
    /* No result could be made, so the request ends with an error instead of passing unchecked. */
    if (ctx == NULL) return NGX_HTTP_INTERNAL_SERVER_ERROR;
    if (ctx->rejected) return NGX_DECLINED; /* an error page of the refusal */
    int status = drelo_edge_refusal(ctx->result.kind);
    /* Under "satisfy all" nginx goes on to the remaining access handlers; under "satisfy any" this
       answer is enough to let the request in. */
    if (status == 0) return NGX_OK; /* like any credential, it grants access */
    /* From now on ngx_http_drelo_result returns this refusal whatever location the request is
       redirected to, so an error page neither decodes its own arguments nor is refused in turn. */
    ctx->rejected = 1;
    /* Under "satisfy any" another credential may still grant access: a 410
     * would end the request at once. */
    ngx_http_core_loc_conf_t *clcf = ngx_http_get_module_loc_conf(r, ngx_http_core_module);
    /* nginx keeps a 403 as a provisional answer and asks the next handler, but ends the request on
       other error statuses. An expired token thus gives 410 under "satisfy all" and 403 here,
       while $drelo_status still says "expired". */
    if (status == DRELO_HTTP_GONE && clcf->satisfy == NGX_HTTP_SATISFY_ANY) {
        return NGX_HTTP_FORBIDDEN;
    }
    return status;
}

/* ------------------------------------------------------------ variables */

static ngx_int_t ngx_http_drelo_text(ngx_http_variable_value_t *v, u_char *data, size_t len) {
    /* Stores the pointer without copying, so data has to live as long as the request: static text,
       pool memory or the decoded query. No terminator is needed, as nginx goes by the length. */
    v->len = len;
    v->valid = 1;
    v->no_cacheable = 0;
    v->not_found = 0;
    v->data = data;
    return NGX_OK;
}

static ngx_int_t ngx_http_drelo_static(ngx_http_variable_value_t *v, const char *text) {
    /* The cast drops const just to fit nginx's type; the text is not written to here. */
    return ngx_http_drelo_text(v, (u_char *)text, ngx_strlen(text));
}

static ngx_int_t ngx_http_drelo_number(ngx_http_request_t *r, ngx_http_variable_value_t *v,
                                       long long n) {
    /* Room for the longest 64-bit number with its sign. ngx_sprintf adds no terminator and returns
       the end of its output, so the difference is the length: 1700000000 gives 10. */
    u_char *p = ngx_pnalloc(r->pool, NGX_INT64_LEN);
    if (p == NULL) return NGX_ERROR;
    return ngx_http_drelo_text(v, p, ngx_sprintf(p, "%L", (int64_t)n) - p);
}

/* The result of this request, or null where the module is off and made
 * none for it (the variable is then empty).  A location the module is off
 * in shows the result made before an internal redirect (an error page, a
 * named location after try_files). */
static ngx_int_t ngx_http_drelo_lookup(ngx_http_request_t *r, ngx_http_drelo_ctx_t **out) {
    ngx_http_drelo_loc_conf_t *conf = ngx_http_get_module_loc_conf(r, ngx_http_drelo_module);
    *out = NULL;
    /* Does not start a decode, unlike the enabled case. A null result with NGX_OK means "nothing
       to show", whereas NGX_ERROR means that a result was due and could not be made. */
    if (conf == NULL || !conf->enabled) {
        *out = ngx_http_drelo_find_ctx(r);
        return NGX_OK;
    }
    *out = ngx_http_drelo_result(r, conf);
    return *out == NULL ? NGX_ERROR : NGX_OK;
}

static ngx_int_t ngx_http_drelo_variable(ngx_http_request_t *r, ngx_http_variable_value_t *v,
                                         uintptr_t data) {
    ngx_http_drelo_ctx_t *ctx;
    if (ngx_http_drelo_lookup(r, &ctx) != NGX_OK) return NGX_ERROR;
    if (ctx == NULL) return ngx_http_drelo_static(v, "");
    const drelo_edge_result *res = &ctx->result;
    const int ok = res->kind == DRELO_OK;
    switch (data) {
    /* Status and reason are shown for refusals as well. Most other values describe an opened token
       and break out to the empty string when there is none. */
    case DRELO_VAR_STATUS: return ngx_http_drelo_static(v, drelo_edge_status(res->kind));
    case DRELO_VAR_REASON: return ngx_http_drelo_static(v, drelo_reason_name(res->reason));
    case DRELO_VAR_QUERY:
        if (!ok) break;
        /* Points straight into the result. The access log can still read it, since nginx writes
           that log before it destroys the request pool and so before the wipe. */
        return ngx_http_drelo_text(v, (u_char *)res->query, res->query_len);
    case DRELO_VAR_MODE:
        if (!ok) break;
        return ngx_http_drelo_number(r, v, res->mode);
    case DRELO_VAR_EXPIRES:
        /* An expired token also shows its time, so an error page can say when it ended. For other
           refusals the value is empty, and so it is for an accepted token without an expiry. */
        if (res->expires == 0 || (!ok && res->kind != DRELO_EXPIRED)) break;
        return ngx_http_drelo_number(r, v, res->expires);
    case DRELO_VAR_KEY_INDEX:
        /* Index 0 is a real key directory and is shown as "0"; just a negative one means that no
           directory applies. */
        if (!ok || res->key_index < 0) break;
        return ngx_http_drelo_number(r, v, res->key_index);
    case DRELO_VAR_KEY_STAGE:
        if (!ok) break;
        return ngx_http_drelo_static(v, drelo_key_stage_name(res->key_stage));
    case DRELO_VAR_INTEGRITY:
        if (!ok) break;
        return ngx_http_drelo_static(v, res->integrity ? "verified" : "none");
    }
    /* An empty value that still counts as found, so a log or header shows nothing instead of the
       mark for a missing variable. */
    return ngx_http_drelo_static(v, "");
}

#define DRELO_ARG_PREFIX "drelo_arg_"

/* $drelo_arg_NAME: the first parameter NAME of the decoded query string,
 * its name compared without regard to case (as $arg_NAME does). */
static ngx_int_t ngx_http_drelo_arg_variable(ngx_http_request_t *r, ngx_http_variable_value_t *v,
                                             uintptr_t data) {
    /* For a prefix variable nginx passes the full name as data, prefix included. "drelo_arg_user"
       has 14 characters and skip is 10, which leaves "user" as the parameter to find. */
    ngx_str_t *name = (ngx_str_t *)data;
    ngx_http_drelo_ctx_t *ctx;
    if (ngx_http_drelo_lookup(r, &ctx) != NGX_OK) return NGX_ERROR;
    drelo_edge_param found;
    const size_t skip = sizeof(DRELO_ARG_PREFIX) - 1;
    if (ctx == NULL || ctx->result.kind != DRELO_OK ||
        !drelo_edge_find_param(ctx->result.query, ctx->result.query_len,
                               (const char *)name->data + skip, name->len - skip, 1, &found)) {
        /* Unlike the fixed variables, a missing parameter is reported as not found, which keeps it
           apart from one that is present with an empty value. */
        v->not_found = 1;
        return NGX_OK;
    }
    /* The value is a slice of the decoded query, so it is not terminated and its %XX sequences are
       left as they are. */
    return ngx_http_drelo_text(v, (u_char *)found.value, found.value_len);
}

/* Marked as not cacheable so that a read after an internal redirect asks the handler again and
   gets the result that holds by then. This costs little, as the decode itself is kept in the
   request's context. The last entry's prefix flag makes it answer for every name that begins that
   way. */
static ngx_http_variable_t ngx_http_drelo_vars[] = {
    {ngx_string("drelo_status"), NULL, ngx_http_drelo_variable, DRELO_VAR_STATUS,
     NGX_HTTP_VAR_NOCACHEABLE, 0},
    {ngx_string("drelo_query"), NULL, ngx_http_drelo_variable, DRELO_VAR_QUERY,
     NGX_HTTP_VAR_NOCACHEABLE, 0},
    {ngx_string("drelo_mode"), NULL, ngx_http_drelo_variable, DRELO_VAR_MODE,
     NGX_HTTP_VAR_NOCACHEABLE, 0},
    {ngx_string("drelo_expires"), NULL, ngx_http_drelo_variable, DRELO_VAR_EXPIRES,
     NGX_HTTP_VAR_NOCACHEABLE, 0},
    {ngx_string("drelo_key_index"), NULL, ngx_http_drelo_variable, DRELO_VAR_KEY_INDEX,
     NGX_HTTP_VAR_NOCACHEABLE, 0},
    {ngx_string("drelo_key_stage"), NULL, ngx_http_drelo_variable, DRELO_VAR_KEY_STAGE,
     NGX_HTTP_VAR_NOCACHEABLE, 0},
    {ngx_string("drelo_integrity"), NULL, ngx_http_drelo_variable, DRELO_VAR_INTEGRITY,
     NGX_HTTP_VAR_NOCACHEABLE, 0},
    {ngx_string("drelo_reason"), NULL, ngx_http_drelo_variable, DRELO_VAR_REASON,
     NGX_HTTP_VAR_NOCACHEABLE, 0},
    {ngx_string(DRELO_ARG_PREFIX), NULL, ngx_http_drelo_arg_variable, 0,
     NGX_HTTP_VAR_NOCACHEABLE | NGX_HTTP_VAR_PREFIX, 0},
    ngx_http_null_variable};

/* Runs before the http block is parsed, so directives in it can already refer to these variables.
   The loop ends at the null entry, whose name has length 0. Handler and data are set on the entry
   nginx returns, because the registration takes just the name and the flags. */
static ngx_int_t ngx_http_drelo_add_variables(ngx_conf_t *cf) {
    for (ngx_http_variable_t *v = ngx_http_drelo_vars; v->name.len; v++) {
        ngx_http_variable_t *var = ngx_http_add_variable(cf, &v->name, v->flags);
        if (var == NULL) return NGX_ERROR;
        var->get_handler = v->get_handler;
        var->data = v->data;
    }
    return NGX_OK;
}

static ngx_int_t ngx_http_drelo_init(ngx_conf_t *cf) {
    ngx_http_drelo_main_conf_t *dmcf =
        ngx_http_conf_get_module_main_conf(cf, ngx_http_drelo_module);
    /* With no enabled location the access phase stays untouched, and requests pay nothing for the
       loaded module. Otherwise the handler runs for all locations and declines by itself where the
       checks are off. */
    if (!dmcf->used) return NGX_OK;
    ngx_http_core_main_conf_t *cmcf = ngx_http_conf_get_module_main_conf(cf, ngx_http_core_module);
    ngx_http_handler_pt *h = ngx_array_push(&cmcf->phases[NGX_HTTP_ACCESS_PHASE].handlers);
    if (h == NULL) return NGX_ERROR;
    *h = ngx_http_drelo_access_handler;
    return NGX_OK;
}
