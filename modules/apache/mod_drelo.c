/*
 * mod_drelo - checks dreloCrypt tokens in Apache httpd 2.4.
 *
 * Where "DreloToken on" applies, the request's query string is opened with
 * libdrelotoken in the fixups hook, first of all fixups: after the request
 * is mapped to its directory and authorised, before mod_rewrite's
 * directory rules, mod_headers' RequestHeader and any handler (CGI, PHP,
 * mod_proxy), which all see the result in the request's environment.  The
 * fixups run for every request, so no Satisfy setting, internal redirect or
 * subrequest passes without the check.  A refusal is 403 (410 for an
 * expired token), answered through ErrorDocument; an error document's own
 * request takes the result of the request it answers instead of checking
 * again.
 */
#ifndef _DEFAULT_SOURCE
#  define _DEFAULT_SOURCE 1 /* explicit_bzero */
#endif
#include <string.h>

#include "apr_strings.h"
#include "apr_tables.h"
#include "httpd.h"
#include "http_config.h"
#include "http_core.h"
#include "http_log.h"
#include "http_protocol.h"
#include "http_request.h"

#include <dreloToken.h>

#include "drelo_edge.h"

#define DRELO_UNSET (-1)
#define DRELO_LIFETIME_UNSET (-2) /* -1: DreloMaxLifetime off */

module AP_MODULE_DECLARE_DATA drelo_module;

typedef struct {
    int enabled;
    apr_array_header_t *key_dirs; /* of const char *; null: none */
    const char *key_ring;
    int keys_set; /* DreloKeyDirs or DreloKeyRing written here */
    int modes;
    int require_expiry;
    long long leeway;
    long long max_lifetime;
    int require_integrity;
    int reject;
} drelo_dir_conf;

/* The result of one request (its request_config). */
typedef struct {
    drelo_decode_opts opts; /* what it was made under */
    const char *token;
    int rejected;
    drelo_edge_result result;
} drelo_request;

static void *drelo_create_dir_conf(apr_pool_t *p, char *dir) {
    drelo_dir_conf *conf = apr_pcalloc(p, sizeof(*conf));
    conf->enabled = DRELO_UNSET;
    conf->modes = DRELO_UNSET;
    conf->require_expiry = DRELO_UNSET;
    conf->leeway = DRELO_UNSET;
    conf->max_lifetime = DRELO_LIFETIME_UNSET;
    conf->require_integrity = DRELO_UNSET;
    conf->reject = DRELO_UNSET;
    return conf;
}

#define DRELO_MERGE(field, unset) conf->field = add->field != (unset) ? add->field : base->field

static void *drelo_merge_dir_conf(apr_pool_t *p, void *base_conf, void *add_conf) {
    const drelo_dir_conf *base = base_conf;
    const drelo_dir_conf *add = add_conf;
    drelo_dir_conf *conf = apr_pcalloc(p, sizeof(*conf));
    DRELO_MERGE(enabled, DRELO_UNSET);
    DRELO_MERGE(modes, DRELO_UNSET);
    DRELO_MERGE(require_expiry, DRELO_UNSET);
    DRELO_MERGE(leeway, DRELO_UNSET);
    DRELO_MERGE(max_lifetime, DRELO_LIFETIME_UNSET);
    DRELO_MERGE(require_integrity, DRELO_UNSET);
    DRELO_MERGE(reject, DRELO_UNSET);
    /* A key directory list and a key ring replace each other. */
    const drelo_dir_conf *keys = add->keys_set ? add : base;
    conf->key_dirs = keys->key_dirs;
    conf->key_ring = keys->key_ring;
    conf->keys_set = keys->keys_set;
    return conf;
}

/* ------------------------------------------------------------ directives */

static const char *drelo_key_path(cmd_parms *cmd, const char *arg, const char **out) {
    if (*arg == '\0') return apr_pstrcat(cmd->pool, cmd->cmd->name, ": empty path", NULL);
    *out = ap_server_root_relative(cmd->pool, arg);
    if (*out == NULL) return apr_pstrcat(cmd->pool, cmd->cmd->name, ": bad path ", arg, NULL);
    return NULL;
}

static const char *drelo_set_key_dirs(cmd_parms *cmd, void *dir_conf, const char *arg) {
    drelo_dir_conf *conf = dir_conf;
    if (conf->key_ring != NULL) return "DreloKeyDirs and DreloKeyRing exclude each other";
    if (conf->key_dirs == NULL) conf->key_dirs = apr_array_make(cmd->pool, 2, sizeof(char *));
    const char *path;
    const char *error = drelo_key_path(cmd, arg, &path);
    if (error != NULL) return error;
    *(const char **)apr_array_push(conf->key_dirs) = path;
    conf->keys_set = 1;
    return NULL;
}

static const char *drelo_set_key_ring(cmd_parms *cmd, void *dir_conf, const char *arg) {
    drelo_dir_conf *conf = dir_conf;
    if (conf->key_dirs != NULL) return "DreloKeyDirs and DreloKeyRing exclude each other";
    const char *error = drelo_key_path(cmd, arg, &conf->key_ring);
    if (error != NULL) return error;
    conf->keys_set = 1;
    return NULL;
}

static const char *drelo_set_modes(cmd_parms *cmd, void *dir_conf, const char *arg) {
    drelo_dir_conf *conf = dir_conf;
    if ((arg[0] != '0' && arg[0] != '1' && arg[0] != '3') || arg[1] != '\0') {
        return apr_pstrcat(cmd->pool, "DreloModes: invalid crypto mode \"", arg,
                           "\": the modes are 0, 1 and 3", NULL);
    }
    if (conf->modes == DRELO_UNSET) conf->modes = 0;
    conf->modes |= (int)DRELO_MODE(arg[0] - '0');
    return NULL;
}

static const char *drelo_set_seconds(cmd_parms *cmd, long long *field, const char *arg) {
    if (drelo_edge_parse_seconds(arg, field) != 0) {
        return apr_pstrcat(cmd->pool, cmd->cmd->name, ": \"", arg,
                           "\" is not a time (seconds, or a number with s, m, h or d)", NULL);
    }
    return NULL;
}

static const char *drelo_set_leeway(cmd_parms *cmd, void *dir_conf, const char *arg) {
    return drelo_set_seconds(cmd, &((drelo_dir_conf *)dir_conf)->leeway, arg);
}

static const char *drelo_set_max_lifetime(cmd_parms *cmd, void *dir_conf, const char *arg) {
    drelo_dir_conf *conf = dir_conf;
    if (strcasecmp(arg, "off") == 0) {
        conf->max_lifetime = -1;
        return NULL;
    }
    return drelo_set_seconds(cmd, &conf->max_lifetime, arg);
}

static const command_rec drelo_commands[] = {
    AP_INIT_FLAG("DreloToken", ap_set_flag_slot, (void *)APR_OFFSETOF(drelo_dir_conf, enabled),
                 RSRC_CONF | ACCESS_CONF, "check the query string's token here (on|off)"),
    AP_INIT_ITERATE("DreloKeyDirs", drelo_set_key_dirs, NULL, RSRC_CONF | ACCESS_CONF,
                    "key directories, tried in order"),
    AP_INIT_TAKE1("DreloKeyRing", drelo_set_key_ring, NULL, RSRC_CONF | ACCESS_CONF,
                  "a key ring: a folder with current/, next/ and previous/"),
    AP_INIT_ITERATE("DreloModes", drelo_set_modes, NULL, RSRC_CONF | ACCESS_CONF,
                    "the accepted crypto modes (0, 1, 3; default 1)"),
    AP_INIT_FLAG("DreloRequireExpiry", ap_set_flag_slot,
                 (void *)APR_OFFSETOF(drelo_dir_conf, require_expiry), RSRC_CONF | ACCESS_CONF,
                 "refuse a token without a lifetime (on|off)"),
    AP_INIT_TAKE1("DreloLeeway", drelo_set_leeway, NULL, RSRC_CONF | ACCESS_CONF,
                  "how long a token stays valid after its EXP"),
    AP_INIT_TAKE1("DreloMaxLifetime", drelo_set_max_lifetime, NULL, RSRC_CONF | ACCESS_CONF,
                  "how far ahead a token's EXP may lie, or off"),
    AP_INIT_FLAG("DreloRequireIntegrity", ap_set_flag_slot,
                 (void *)APR_OFFSETOF(drelo_dir_conf, require_integrity), RSRC_CONF | ACCESS_CONF,
                 "refuse a token without an integrity tag (on|off)"),
    AP_INIT_FLAG("DreloReject", ap_set_flag_slot, (void *)APR_OFFSETOF(drelo_dir_conf, reject),
                 RSRC_CONF | ACCESS_CONF,
                 "on: 403 for a bad token, 410 for an expired one; off: the environment only"),
    {NULL}};

/* ------------------------------------------------------------ the check */

static void drelo_options(const drelo_dir_conf *conf, drelo_decode_opts *o) {
    memset(o, 0, sizeof(*o)); /* padding too: options are compared whole */
    o->size = sizeof(*o);
    if (conf->key_dirs != NULL) {
        o->key_dirs = (const char *const *)conf->key_dirs->elts;
        o->key_dir_count = (size_t)conf->key_dirs->nelts;
    }
    o->key_ring = conf->key_ring;
    o->modes = conf->modes == DRELO_UNSET ? DRELO_MODE(1) : (unsigned)conf->modes;
    o->require_expiry = conf->require_expiry == 1;
    o->leeway = conf->leeway == DRELO_UNSET ? 0 : conf->leeway;
    o->has_max_lifetime = conf->max_lifetime >= 0;
    o->max_lifetime = conf->max_lifetime >= 0 ? conf->max_lifetime : 0;
    o->require_integrity = conf->require_integrity == 1;
}

static apr_status_t drelo_wipe(void *data) {
    drelo_edge_wipe(&((drelo_request *)data)->result);
    return APR_SUCCESS;
}

static void *drelo_alloc(void *pool, size_t size) { return apr_palloc(pool, size); }

/* The result of an earlier request of the same client request: the one
 * an error document answers (its own URI carries no token), or one of the
 * same token under the same options (a subrequest, an internal redirect). */
static drelo_request *drelo_earlier(request_rec *r, const drelo_decode_opts *o, const char *token) {
    for (request_rec *p = r->prev; p != NULL; p = p->prev) {
        drelo_request *q = ap_get_module_config(p->request_config, &drelo_module);
        if (q != NULL && (q->rejected || ap_is_HTTP_ERROR(p->status))) return q;
    }
    for (request_rec *p = r->prev != NULL ? r->prev : r->main; p != NULL;
         p = p->prev != NULL ? p->prev : p->main) {
        drelo_request *q = ap_get_module_config(p->request_config, &drelo_module);
        if (q != NULL && memcmp(&q->opts, o, sizeof(*o)) == 0 && strcmp(q->token, token) == 0) {
            return q;
        }
    }
    return NULL;
}

static void drelo_log(request_rec *r, const drelo_edge_result *result) {
    const enum drelo_edge_severity severity = drelo_edge_log_severity(result);
    if (severity == DRELO_EDGE_QUIET) return;
    const int level = severity == DRELO_EDGE_ERROR ? APLOG_ERR : APLOG_INFO;
    ap_log_rerror(APLOG_MARK, level, 0, r, "drelo: token not accepted: %s (%s), key directory %d",
                  drelo_edge_status(result->kind), drelo_reason_name(result->reason),
                  result->key_index);
}

static const char *drelo_number(apr_pool_t *p, long long n) {
    return apr_psprintf(p, "%" APR_INT64_T_FMT, (apr_int64_t)n);
}

/* A copy of the decoded query string cut into terminated values, wiped
 * with the pool of the request that published them. */
typedef struct {
    char *text;
    size_t len;
} drelo_values;

static apr_status_t drelo_wipe_values(void *data) {
    drelo_values *values = data;
    explicit_bzero(values->text, values->len);
    return APR_SUCCESS;
}

/* DRELO_ARG_<NAME>: the name with every byte but letters, digits and "_"
 * written as "_"; the first parameter of a name wins (the environment
 * ignores case, as it does for every variable). */
static void drelo_publish_params(request_rec *r, const drelo_edge_result *res) {
    static const char prefix[] = "DRELO_ARG_";
    drelo_values *values = apr_palloc(r->pool, sizeof(*values));
    values->len = res->query_len + 1;
    values->text = apr_palloc(r->pool, values->len);
    memcpy(values->text, res->query, values->len);
    apr_pool_cleanup_register(r->pool, values, drelo_wipe_values, apr_pool_cleanup_null);

    const char *cursor = values->text;
    const char *end = values->text + res->query_len;
    drelo_edge_param p;
    while (drelo_edge_next_param(&cursor, end, &p)) {
        /* The byte after a value is "&" or the terminator: it ends it. */
        ((char *)p.value)[p.value_len] = '\0';
        if (p.name_len == 0) continue;
        char *name = apr_palloc(r->pool, sizeof(prefix) + p.name_len);
        memcpy(name, prefix, sizeof(prefix) - 1);
        for (size_t i = 0; i < p.name_len; ++i) {
            const char c = p.name[i];
            const int keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                             (c >= '0' && c <= '9') || c == '_';
            name[sizeof(prefix) - 1 + i] = keep ? c : '_';
        }
        name[sizeof(prefix) - 1 + p.name_len] = '\0';
        if (apr_table_get(r->subprocess_env, name) == NULL) {
            apr_table_setn(r->subprocess_env, name, p.value);
        }
    }
}

static void drelo_publish(request_rec *r, const drelo_edge_result *res) {
    apr_table_t *env = r->subprocess_env;
    apr_table_setn(env, "DRELO_STATUS", drelo_edge_status(res->kind));
    apr_table_setn(env, "DRELO_REASON", drelo_reason_name(res->reason));
    if (res->kind == DRELO_EXPIRED) {
        apr_table_setn(env, "DRELO_EXPIRES", drelo_number(r->pool, res->expires));
    }
    if (res->kind != DRELO_OK) return;
    /* The environment's copies live as long as the request's pool: the
     * pool's cleanup wipes the query string itself, not the copies Apache
     * makes for CGI. */
    apr_table_setn(env, "DRELO_QUERY", res->query);
    apr_table_setn(env, "DRELO_MODE", drelo_number(r->pool, res->mode));
    if (res->expires != 0)
        apr_table_setn(env, "DRELO_EXPIRES", drelo_number(r->pool, res->expires));
    if (res->key_index >= 0) {
        apr_table_setn(env, "DRELO_KEY_INDEX", drelo_number(r->pool, res->key_index));
    }
    if (res->key_stage != DRELO_STAGE_NONE) {
        apr_table_setn(env, "DRELO_KEY_STAGE", drelo_key_stage_name(res->key_stage));
    }
    apr_table_setn(env, "DRELO_INTEGRITY", res->integrity ? "verified" : "none");
    drelo_publish_params(r, res);
}

static int drelo_fixups(request_rec *r) {
    const drelo_dir_conf *conf = ap_get_module_config(r->per_dir_config, &drelo_module);
    if (conf == NULL || conf->enabled != 1) return DECLINED;

    drelo_decode_opts opts;
    drelo_options(conf, &opts);
    const char *token = r->args != NULL ? r->args : "";
    drelo_request *req = drelo_earlier(r, &opts, token);
    if (req == NULL) {
        req = apr_pcalloc(r->pool, sizeof(*req));
        req->opts = opts;
        req->token = token;
        drelo_edge_check(&opts, token, strlen(token), drelo_alloc, r->pool, &req->result);
        apr_pool_cleanup_register(r->pool, req, drelo_wipe, apr_pool_cleanup_null);
        ap_log_rerror(APLOG_MARK, APLOG_TRACE1, 0, r, "drelo: %s (%s), mode %d, query \"%s\"",
                      drelo_edge_status(req->result.kind), drelo_reason_name(req->result.reason),
                      req->result.mode, req->result.query != NULL ? req->result.query : "");
        drelo_log(r, &req->result);
    }
    ap_set_module_config(r->request_config, &drelo_module, req);
    drelo_publish(r, &req->result);

    const int reject = conf->reject != 0; /* on unless "DreloReject off" */
    if (!reject || req->rejected) return DECLINED;
    const int status = drelo_edge_refusal(req->result.kind);
    if (status == 0) return DECLINED;
    req->rejected = 1;
    return status == 500 ? HTTP_INTERNAL_SERVER_ERROR : status;
}

/* Options the library refuses are found when the configuration is read,
 * through a decode of an empty token under each directory's options. */
static int drelo_check_config(apr_pool_t *pconf, apr_pool_t *plog, apr_pool_t *ptemp,
                              server_rec *s) {
    (void)pconf;
    (void)plog;
    (void)ptemp;
    for (server_rec *vs = s; vs != NULL; vs = vs->next) {
        const drelo_dir_conf *conf = ap_get_module_config(vs->lookup_defaults, &drelo_module);
        if (conf == NULL || conf->enabled != 1) continue;
        drelo_decode_opts opts;
        drelo_options(conf, &opts);
        char probe[256];
        size_t cap = sizeof(probe);
        drelo_error err;
        int kind = drelo_decode(&opts, "", 0, probe, &cap, NULL, &err);
        if (kind == DRELO_ARGUMENT || kind == DRELO_NOMEM) {
            ap_log_error(APLOG_MARK, APLOG_EMERG, 0, vs, "drelo: options refused: %s", err.message);
            return HTTP_INTERNAL_SERVER_ERROR;
        }
    }
    return OK;
}

static void drelo_register_hooks(apr_pool_t *p) {
    (void)p;
    ap_hook_check_config(drelo_check_config, NULL, NULL, APR_HOOK_MIDDLE);
    ap_hook_fixups(drelo_fixups, NULL, NULL, APR_HOOK_REALLY_FIRST);
}

AP_DECLARE_MODULE(drelo) = {
    STANDARD20_MODULE_STUFF, drelo_create_dir_conf, drelo_merge_dir_conf, NULL, NULL,
    drelo_commands,          drelo_register_hooks,  AP_MODULE_FLAG_NONE};
