/*
 * drelocrypt._native - the libdrelotoken calls for the Python package.
 *
 * Built on the limited API (abi3), so one build serves every CPython from
 * 3.10 on (the first whose limited API has the vectorcall convention for
 * functions and a str's UTF-8 text without a copy).  The library
 * (dreloToken.h) does all the work: key rotation, key rings, accepted
 * modes, lifetimes, the integrity tag, the rebuild from parsed parameters,
 * the grouping of failures and their messages.  This file converts the
 * arguments, sizes the output with the library's bound functions, calls it
 * and turns its drelo_error into the package's exceptions.
 *
 * The exception classes are defined in __init__.py and handed over by
 * register(); Decoded is a struct sequence made here, which a call fills
 * without running any Python code.  The library runs with the interpreter
 * lock released when the call may read a key file or works on a long text
 * (see release_lock_for): every buffer it touches is either private to the
 * call or held by an immutable object (str, bytes) that the call keeps
 * alive.
 */
#define Py_LIMITED_API 0x030A0000
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "dreloToken.h"

/* The package's exception classes, from register(), indexed by
 * drelo_error.kind (DRELO_OK's slot holds the base class). */
static PyObject *error_types[DRELO_NOMEM];

/* Decoded: a named tuple (query, mode) with the rest of what the library
 * says about the token as attributes outside the tuple, so that
 * "query, mode = decode(...)" keeps working. */
static PyStructSequence_Field decoded_fields[] = {
    {"query", "the query string: str when the token was str, else bytes"},
    {"mode", "the token's crypto mode"},
    {"expires_at", "the token's EXP (Unix seconds), None when it has none"},
    {"integrity", "\"verified\": the integrity tag was checked; \"none\": the token has none"},
    {"key_index", "index of the key directory that opened the token, None without keys"},
    {"key_stage", "\"current\", \"next\" or \"previous\" with a key ring, else None"},
    {NULL, NULL},
};
static PyStructSequence_Desc decoded_desc = {
    "drelocrypt.Decoded",
    "An opened token: the query string and the token's crypto mode, and as attributes\n"
    "expires_at, integrity, key_index and key_stage.",
    decoded_fields,
    2,
};
static PyTypeObject *decoded_type;

/* The texts a result repeats, made once: "verified", "none" and the names
 * of the key ring's stages (indexed by DRELO_STAGE_*). */
static PyObject *integrity_texts[2];
static PyObject *stage_texts[DRELO_STAGE_PREVIOUS + 1];

/* ------------------------------------------------------------ memory */

/* Zeroes n bytes so that the compiler cannot drop the stores as dead
 * before the memory is released. */
static void wipe(void *p, size_t n) {
#if defined(__GNUC__) || defined(__clang__)
    memset(p, 0, n);
    __asm__ __volatile__("" : : "r"(p) : "memory");
#else
    volatile unsigned char *v = p;
    while (n-- > 0) *v++ = 0;
#endif
}

/* The output buffer of a call: on the caller's stack when the library's
 * bound fits in it (a usual query string and its token do), else from the
 * raw allocator (which needs no interpreter lock).  Wiped before it is
 * released. */
#define LOCAL_OUTPUT 8192

struct output {
    char *bytes;
    size_t capacity;
    char local[LOCAL_OUTPUT];
};

/* Returns 0, or -1 with MemoryError raised (also for a bound of 0: the
 * library refuses such a text itself, so a capacity of 0 lets it say
 * why). */
static int output_open(struct output *out, size_t bound) {
    out->capacity = bound;
    if (bound <= LOCAL_OUTPUT) {
        out->bytes = out->local;
        return 0;
    }
    out->bytes = malloc(bound);
    if (out->bytes != NULL) return 0;
    out->capacity = 0;
    PyErr_NoMemory();
    return -1;
}

/* Wipes the first used bytes (the whole buffer when used is larger) and
 * releases it. */
static void output_close(struct output *out, size_t used) {
    if (out->bytes == NULL) return;
    wipe(out->bytes, used < out->capacity ? used : out->capacity);
    if (out->bytes != out->local) free(out->bytes);
    out->bytes = NULL;
}

/* ------------------------------------------------------------ the lock */

#define RELEASE_LOCK_FROM_BYTES 2048

/* Releases the interpreter lock when a call may read a key file or works
 * on len >= 2 KB (CPython's hashlib draws the same line): handing the lock
 * over and back costs more than a short call that needs no key.  Returns
 * what retake_lock() needs. */
static PyThreadState *release_lock_for(int may_read_key, size_t len) {
    return may_read_key || len >= RELEASE_LOCK_FROM_BYTES ? PyEval_SaveThread() : NULL;
}

static void retake_lock(PyThreadState *saved) {
    if (saved != NULL) PyEval_RestoreThread(saved);
}

/* ------------------------------------------------------------ arguments of a call */

/* encode and decode are called with the vectorcall convention: the
 * positional arguments, then the keyword arguments' values, in one array,
 * and the keywords' names in a tuple.  A call whose names are the
 * interned names below (what a call written in the source passes) is bound
 * here without building a tuple and a dict; any other call (names from a
 * dict with **, a name that does not exist, an argument given twice, too
 * many) goes through the general parser, which also words the errors. */
#define MOST_PARAMETERS 10

struct parameters {
    const char *format;                  /* for the general parser */
    char *names[MOST_PARAMETERS + 1];    /* NULL-terminated */
    Py_ssize_t positional;               /* how many may come by position */
    PyObject *interned[MOST_PARAMETERS]; /* filled at import */
};

enum { E_QUERY, E_MODE, E_KEY_DIR, E_EXPIRES_IN, E_NOW, E_INTEGRITY, E_KEY_RING };
static struct parameters encode_parameters = {
    "O|OO$OOOO:encode",
    {"query", "mode", "key_dir", "expires_in", "now", "integrity", "key_ring", NULL},
    3,
    {NULL}};

enum {
    D_TOKEN,
    D_KEY_DIR,
    D_MODES,
    D_REQUIRE_EXPIRY,
    D_LEEWAY,
    D_NOW,
    D_REQUIRE_INTEGRITY,
    D_MAX_LIFETIME,
    D_KEY_RING
};
static struct parameters decode_parameters = {
    "O|OO$OOOOOO:decode",
    {"token", "key_dir", "modes", "require_expiry", "leeway", "now", "require_integrity",
     "max_lifetime", "key_ring", NULL},
    3,
    {NULL}};

static int intern_parameters(struct parameters *p) {
    for (int i = 0; p->names[i] != NULL; i++)
        if ((p->interned[i] = PyUnicode_InternFromString(p->names[i])) == NULL) return -1;
    return 0;
}

/* The general parser on the arguments of a vectorcall. */
static int parse_in_general(struct parameters *p, PyObject *const *args, Py_ssize_t nargs,
                            PyObject *kwnames, PyObject **slots) {
    for (int i = 0; i < MOST_PARAMETERS; i++) slots[i] = NULL;
    PyObject *tuple = PyTuple_New(nargs), *dict = NULL;
    int ok = tuple != NULL;
    for (Py_ssize_t i = 0; ok && i < nargs; i++) {
        Py_INCREF(args[i]);
        PyTuple_SetItem(tuple, i, args[i]); /* steals the reference */
    }
    const Py_ssize_t keywords = kwnames ? PyTuple_Size(kwnames) : 0;
    if (ok && keywords > 0) {
        dict = PyDict_New();
        ok = dict != NULL;
        for (Py_ssize_t k = 0; ok && k < keywords; k++)
            ok = PyDict_SetItem(dict, PyTuple_GetItem(kwnames, k), args[nargs + k]) == 0;
    }
    /* The objects parsed are the caller's, which it holds for the call;
     * the format names at most MOST_PARAMETERS of them. */
    if (ok)
        ok = PyArg_ParseTupleAndKeywords(tuple, dict, p->format, p->names, &slots[0], &slots[1],
                                         &slots[2], &slots[3], &slots[4], &slots[5], &slots[6],
                                         &slots[7], &slots[8], &slots[9]);
    Py_XDECREF(tuple);
    Py_XDECREF(dict);
    return ok ? 0 : -1;
}

/* Puts each argument of a call into the slot of its parameter; a slot
 * left NULL was not given.  Returns -1 with an exception set. */
static int bind_arguments(struct parameters *p, PyObject *const *args, Py_ssize_t nargs,
                          PyObject *kwnames, PyObject **slots) {
    if (nargs < 1 || nargs > p->positional) return parse_in_general(p, args, nargs, kwnames, slots);
    for (int i = 0; i < MOST_PARAMETERS; i++) slots[i] = i < nargs ? args[i] : NULL;
    const Py_ssize_t keywords = kwnames ? PyTuple_Size(kwnames) : 0;
    for (Py_ssize_t k = 0; k < keywords; k++) {
        PyObject *name = PyTuple_GetItem(kwnames, k);
        int at = 1;
        while (at < MOST_PARAMETERS && p->interned[at] != NULL && p->interned[at] != name) at++;
        if (at == MOST_PARAMETERS || p->interned[at] == NULL || slots[at] != NULL)
            return parse_in_general(p, args, nargs, kwnames, slots);
        slots[at] = args[nargs + k];
    }
    return 0;
}

/* ------------------------------------------------------------ errors */

/* A new exception object for a failure the library reports (NULL with an
 * exception set if even that fails, and for DRELO_NOMEM, which is
 * MemoryError). */
static PyObject *make_error(const drelo_error *e) {
    if (e->kind == DRELO_NOMEM) return PyErr_NoMemory();
    PyObject *type =
        e->kind > DRELO_OK && e->kind < DRELO_NOMEM ? error_types[e->kind] : error_types[DRELO_OK];
    if (type == NULL) {
        PyErr_SetString(PyExc_RuntimeError, "drelocrypt._native used before register()");
        return NULL;
    }
    PyObject *error = e->kind == DRELO_EXPIRED
                          ? PyObject_CallFunction(type, "isL", e->code, e->message, e->expired_at)
                          : PyObject_CallFunction(type, "is", e->code, e->message);
    if (error == NULL) return NULL;
    PyObject *reason = PyUnicode_FromString(drelo_reason_name(e->reason));
    if (reason == NULL || PyObject_SetAttrString(error, "reason", reason) < 0) {
        Py_XDECREF(reason);
        Py_DECREF(error);
        return NULL;
    }
    Py_DECREF(reason);
    return error;
}

static PyObject *raise_error(const drelo_error *e) {
    PyObject *error = make_error(e);
    if (error != NULL) {
        PyErr_SetObject((PyObject *)Py_TYPE(error), error);
        Py_DECREF(error);
    }
    return NULL;
}

/* ------------------------------------------------------------ arguments */

/* Raises TypeError "<what> must be <expected>, not <type name>". */
static int type_error(const char *what, const char *expected, PyObject *obj) {
    PyObject *name = PyObject_GetAttrString((PyObject *)Py_TYPE(obj), "__name__");
    if (name != NULL) {
        PyErr_Format(PyExc_TypeError, "%s must be %s, not %U", what, expected, name);
        Py_DECREF(name);
    }
    return -1;
}

/* A text argument as bytes: str is taken as UTF-8 (lone surrogates from a
 * surrogateescape decode go back to the bytes they stood for), bytes as
 * they are, other bytes-like objects copied.  Returns a new reference;
 * *is_str tells which it was. */
static PyObject *text_bytes(PyObject *obj, const char *what, int *is_str) {
    *is_str = PyUnicode_Check(obj);
    if (*is_str) {
        /* The plain conversion is the fast one; only a str holding lone
         * surrogates needs the error handler. */
        PyObject *bytes = PyUnicode_AsUTF8String(obj);
        if (bytes != NULL || !PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) return bytes;
        PyErr_Clear();
        return PyUnicode_AsEncodedString(obj, "utf-8", "surrogateescape");
    }
    if (PyBytes_Check(obj)) {
        Py_INCREF(obj);
        return obj;
    }
    if (PyByteArray_Check(obj) || PyMemoryView_Check(obj)) return PyBytes_FromObject(obj);
    type_error(what, "str or bytes", obj);
    return NULL;
}

/* A token argument, read where it lies: a str's UTF-8 form (the str's own
 * text when it is ASCII, as a token is); anything else as text_bytes gives
 * it, held in *held (a new reference the caller drops).  The str is the
 * caller's, held for the call.  *is_str tells which it was. */
static const char *token_text(PyObject *obj, Py_ssize_t *len, int *is_str, PyObject **held) {
    *held = NULL;
    if (PyUnicode_Check(obj)) {
        const char *text = PyUnicode_AsUTF8AndSize(obj, len);
        *is_str = 1;
        if (text != NULL || !PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) return text;
        PyErr_Clear(); /* lone surrogates: text_bytes gives the bytes they stood for */
    }
    if ((*held = text_bytes(obj, "token", is_str)) == NULL) return NULL;
    *len = PyBytes_Size(*held);
    return PyBytes_AsString(*held);
}

/* Drops a bytes object this call made from a str or a bytes-like object:
 * a copy of a query string is wiped first.  Only a copy the call alone
 * holds is touched (an object of one byte or none may be shared by the
 * interpreter). */
static void drop_text(PyObject *bytes, int made_here) {
    if (bytes == NULL) return;
    if (made_here && Py_REFCNT(bytes) == 1 && PyBytes_Size(bytes) > 1)
        wipe(PyBytes_AsString(bytes), (size_t)PyBytes_Size(bytes));
    Py_DECREF(bytes);
}

/* A path handed to the library as a C string: a NUL inside would cut it
 * silently. */
static int refuse_nul(PyObject *bytes, const char *what) {
    if (memchr(PyBytes_AsString(bytes), '\0', (size_t)PyBytes_Size(bytes)) == NULL) return 0;
    PyErr_Format(PyExc_ValueError, "%s holds a NUL byte", what);
    return -1;
}

/* One key directory or key ring: a path (str, bytes, os.PathLike) as
 * bytes, new reference. */
static PyObject *path_bytes(PyObject *obj, const char *what) {
    /* The last str converted, and its bytes: a program passes the same
     * key directory object call after call, and a str never changes.  Read
     * and written with the interpreter lock held. */
    static PyObject *last_text, *last_bytes;
    if (obj == last_text) {
        Py_INCREF(last_bytes);
        return last_bytes;
    }
    PyObject *path = PyOS_FSPath(obj);
    if (path == NULL) return NULL;
    PyObject *bytes = path;
    if (PyUnicode_Check(path)) {
        bytes = PyUnicode_EncodeFSDefault(path);
        Py_DECREF(path);
        if (bytes == NULL) return NULL;
    }
    if (refuse_nul(bytes, what) < 0) {
        Py_DECREF(bytes);
        return NULL;
    }
    if (PyUnicode_Check(obj)) {
        Py_INCREF(obj);
        Py_INCREF(bytes);
        PyObject *old_text = last_text, *old_bytes = last_bytes;
        last_text = obj;
        last_bytes = bytes;
        Py_XDECREF(old_text);
        Py_XDECREF(old_bytes);
    }
    return bytes;
}

/* An optional path argument (None or absent: NULL).  Returns 0, or -1
 * with an exception set; *held is a new reference or NULL. */
static int optional_path(PyObject *obj, const char *what, PyObject **held, const char **path) {
    *held = NULL;
    *path = NULL;
    if (obj == NULL || obj == Py_None) return 0;
    if ((*held = path_bytes(obj, what)) == NULL) return -1;
    *path = PyBytes_AsString(*held);
    return 0;
}

/* The key directories of a call: None (none), one path, or a non-empty
 * list or tuple of paths.  A None entry is handed to the library as a
 * null entry, which it refuses (ArgumentError).  The bytes of each path
 * are held for the call; a few entries need no allocation beyond them. */
#define FEW_KEY_DIRS 4

struct key_dirs {
    PyObject *few_held[FEW_KEY_DIRS];
    const char *few_dirs[FEW_KEY_DIRS];
    PyObject **held; /* few_held, or PyMem_Malloc */
    const char **dirs;
    size_t count;
};

static void key_dirs_release(struct key_dirs *d) {
    for (size_t i = 0; i < d->count; i++) Py_XDECREF(d->held[i]);
    if (d->held != d->few_held) {
        PyMem_Free(d->held);
        PyMem_Free(d->dirs);
    }
}

static int key_dirs_argument(PyObject *obj, struct key_dirs *out) {
    out->held = out->few_held;
    out->dirs = out->few_dirs;
    out->count = 0;
    if (obj == NULL || obj == Py_None) return 0;
    const int is_list = PyList_Check(obj) || PyTuple_Check(obj);
    const Py_ssize_t n = is_list ? PySequence_Size(obj) : 1;
    if (n < 0) return -1;
    if (n == 0) {
        PyErr_SetString(PyExc_ValueError, "the list of key directories is empty");
        return -1;
    }
    if (n > FEW_KEY_DIRS) {
        out->held = PyMem_Malloc((size_t)n * sizeof *out->held);
        out->dirs = PyMem_Malloc((size_t)n * sizeof *out->dirs);
        if (out->held == NULL || out->dirs == NULL) {
            PyMem_Free(out->held);
            PyMem_Free(out->dirs);
            out->held = out->few_held;
            out->dirs = out->few_dirs;
            PyErr_NoMemory();
            return -1;
        }
    }
    for (Py_ssize_t i = 0; i < n; i++) {
        PyObject *entry = is_list ? PySequence_GetItem(obj, i) : (Py_INCREF(obj), obj);
        PyObject *bytes = NULL;
        if (entry != NULL && entry != Py_None) bytes = path_bytes(entry, "key directory");
        if (entry == NULL || (entry != Py_None && bytes == NULL)) {
            Py_XDECREF(entry);
            key_dirs_release(out);
            return -1;
        }
        Py_DECREF(entry);
        out->held[out->count] = bytes;
        out->dirs[out->count++] = bytes ? PyBytes_AsString(bytes) : NULL;
    }
    return 0;
}

/* An int argument that is not a bool. */
static int int_argument(PyObject *obj, const char *what) {
    if (PyLong_Check(obj) && !PyBool_Check(obj)) return 0;
    return type_error(what, "an int", obj);
}

/* An int argument as a long long, clamped to the type's range: the
 * library refuses values out of its own ranges. */
static int clamped_long_long(PyObject *obj, const char *what, long long *value) {
    if (int_argument(obj, what) < 0) return -1;
    int overflow = 0;
    *value = PyLong_AsLongLongAndOverflow(obj, &overflow);
    if (overflow != 0) *value = overflow > 0 ? LLONG_MAX : LLONG_MIN;
    return *value == -1 && PyErr_Occurred() ? -1 : 0;
}

/* An optional int argument (None or absent: *given = 0). */
static int optional_long_long(PyObject *obj, const char *what, int *given, long long *value) {
    *given = 0;
    *value = 0;
    if (obj == NULL || obj == Py_None) return 0;
    *given = 1;
    return clamped_long_long(obj, what, value);
}

/* A flag argument: anything with a truth value. */
static int flag_argument(PyObject *obj, int *flag) {
    *flag = obj != NULL && obj != Py_False ? PyObject_IsTrue(obj) : 0;
    return *flag < 0 ? -1 : 0;
}

/* The mode mask of one item of modes; -1 with an exception set. */
static int mode_bit(PyObject *item, unsigned *mask) {
    long long mode = 0;
    if (clamped_long_long(item, "a crypto mode", &mode) < 0) return -1;
    if (mode < 0 || mode > 3) {
        PyErr_Format(PyExc_ValueError, "crypto mode %lld does not exist (0 to 3)", mode);
        return -1;
    }
    *mask |= DRELO_MODE(mode);
    return 0;
}

/* The accepted crypto modes: 0 for None (the library's default, mode 1
 * alone), else the mask of an iterable of ints 0 to 3 (at least one).  A
 * program passes the same modes object call after call: the last tuple or
 * frozenset read (immutable, of immutable ints) and its mask are kept.
 * Read and written with the interpreter lock held. */
static int modes_argument(PyObject *obj, unsigned *mask) {
    static PyObject *last_modes;
    static unsigned last_mask;
    *mask = 0;
    if (obj == NULL || obj == Py_None) return 0;
    if (obj == last_modes) {
        *mask = last_mask;
        return 0;
    }
    if (PyUnicode_Check(obj) || PyBytes_Check(obj)) {
        PyErr_SetString(PyExc_TypeError, "modes must be an iterable of int");
        return -1;
    }
    const int is_tuple = PyTuple_Check(obj);
    if (is_tuple) {
        const Py_ssize_t n = PyTuple_Size(obj);
        for (Py_ssize_t i = 0; i < n; i++)
            if (mode_bit(PyTuple_GetItem(obj, i), mask) < 0) return -1;
    } else {
        PyObject *iter = PyObject_GetIter(obj);
        if (iter == NULL) return -1;
        PyObject *item;
        while ((item = PyIter_Next(iter)) != NULL) {
            const int bad = mode_bit(item, mask);
            Py_DECREF(item);
            if (bad < 0) break;
        }
        Py_DECREF(iter);
        if (PyErr_Occurred()) return -1;
    }
    if (*mask == 0) {
        PyErr_SetString(PyExc_ValueError, "modes accepts no crypto mode");
        return -1;
    }
    if (is_tuple || PyFrozenSet_Check(obj)) {
        Py_INCREF(obj);
        Py_XDECREF(last_modes);
        last_modes = obj;
        last_mask = *mask;
    }
    return 0;
}

/* The options decode and decode_params share, and what holds their
 * texts. */
struct decode_arguments {
    drelo_decode_opts opts;
    struct key_dirs dirs;
    PyObject *ring;
};

static int decode_arguments(PyObject *dir_obj, PyObject *modes_obj, PyObject *require_expiry,
                            PyObject *leeway, PyObject *now, PyObject *require_integrity,
                            PyObject *max_lifetime, PyObject *ring_obj,
                            struct decode_arguments *a) {
    const drelo_decode_opts init = DRELO_DECODE_OPTS_INIT;
    drelo_decode_opts *o = &a->opts;
    int has_now;
    *o = init;
    a->ring = NULL;
    a->dirs.count = 0;
    a->dirs.held = a->dirs.few_held;
    if (modes_argument(modes_obj, &o->modes) < 0 ||
        flag_argument(require_expiry, &o->require_expiry) < 0 ||
        flag_argument(require_integrity, &o->require_integrity) < 0 ||
        (leeway != NULL && clamped_long_long(leeway, "leeway", &o->leeway) < 0) ||
        optional_long_long(now, "now", &has_now, &o->now) < 0 ||
        optional_long_long(max_lifetime, "max_lifetime", &o->has_max_lifetime, &o->max_lifetime) <
            0)
        return -1;
    const char *ring;
    if (optional_path(ring_obj, "key ring", &a->ring, &ring) < 0) return -1;
    o->key_ring = ring;
    if (key_dirs_argument(dir_obj, &a->dirs) < 0) {
        Py_XDECREF(a->ring);
        return -1;
    }
    o->key_dirs = a->dirs.dirs;
    o->key_dir_count = a->dirs.count;
    return 0;
}

static void decode_arguments_release(struct decode_arguments *a) {
    key_dirs_release(&a->dirs);
    Py_XDECREF(a->ring);
}

/* Whether a decode may read a key file: it has keys, and accepts a mode
 * whose tokens need one or requires a tag. */
static int decode_may_read_key(const drelo_decode_opts *o) {
    return (o->key_dir_count > 0 || o->key_ring != NULL) &&
           (o->modes != DRELO_MODE(0) || o->require_integrity || o->require_expiry);
}

/* A Decoded of its six fields (references stolen, NULL with an exception
 * set when any is NULL). */
static PyObject *new_decoded(PyObject **items) {
    PyObject *result = NULL;
    int ok = 1;
    for (int i = 0; i < 6; i++) ok = ok && items[i] != NULL;
    if (ok) result = PyStructSequence_New(decoded_type);
    if (result == NULL) {
        for (int i = 0; i < 6; i++) Py_XDECREF(items[i]);
        return NULL;
    }
    for (int i = 0; i < 6; i++) PyStructSequence_SetItem(result, i, items[i]);
    return result;
}

/* The result of a decode: Decoded(query, mode) with the token's
 * attributes, the query as str when the input was str. */
static PyObject *decoded_result(const char *query, size_t len, int mode, const drelo_error *e,
                                int as_str) {
    PyObject *items[6];
    items[0] = as_str ? PyUnicode_DecodeUTF8(query, (Py_ssize_t)len, "surrogateescape")
                      : PyBytes_FromStringAndSize(query, (Py_ssize_t)len);
    items[1] = PyLong_FromLong(mode);
    if (e->expires_at != 0) {
        items[2] = PyLong_FromLongLong(e->expires_at);
    } else {
        Py_INCREF(Py_None);
        items[2] = Py_None;
    }
    items[3] = integrity_texts[e->integrity ? 1 : 0];
    Py_INCREF(items[3]);
    if (e->key_dir >= 0) {
        items[4] = PyLong_FromLong(e->key_dir);
    } else {
        Py_INCREF(Py_None);
        items[4] = Py_None;
    }
    if (e->key_stage > DRELO_STAGE_NONE && e->key_stage <= DRELO_STAGE_PREVIOUS) {
        items[5] = stage_texts[e->key_stage];
        Py_INCREF(items[5]);
    } else {
        Py_INCREF(Py_None);
        items[5] = Py_None;
    }
    return new_decoded(items);
}

PyDoc_STRVAR(make_decoded_doc,
             "make_decoded(query, mode, expires_at, integrity, key_index, key_stage)\n--\n\n"
             "A Decoded of its fields (Decoded(...) and unpickling).");

static PyObject *native_make_decoded(PyObject *self, PyObject *args) {
    PyObject *items[6];
    (void)self;
    if (!PyArg_ParseTuple(args, "OOOOOO:make_decoded", &items[0], &items[1], &items[2], &items[3],
                          &items[4], &items[5]))
        return NULL;
    for (int i = 0; i < 6; i++) Py_INCREF(items[i]);
    return new_decoded(items);
}

/* ------------------------------------------------------------ calls */

PyDoc_STRVAR(encode_doc,
             "encode(query, mode=1, key_dir=None, *, expires_in=None, now=None, "
             "integrity=False, key_ring=None)\n--\n\n"
             "Build a token from a query string that holds a PID parameter.\n\n"
             "mode is the crypto mode (0 checksummed, 1 enciphered under the partner's\n"
             "key, 3 plain); a CRYPTO parameter in the query string wins over it.\n"
             "key_dir is the directory of the key files (key_ring: a key ring, whose\n"
             "current/ directory is used), needed in mode 1 and for a tag.\n"
             "expires_in (seconds) appends EXP=<now + expires_in> and the integrity tag;\n"
             "integrity=True appends the tag alone (modes 0 and 1).  now (Unix seconds)\n"
             "replaces the clock and is used only with expires_in.  The token is str\n"
             "when query is str.  Raises ArgumentError and KeyFileError.");

static PyObject *native_encode(PyObject *self, PyObject *const *args, Py_ssize_t nargs,
                               PyObject *kwnames) {
    PyObject *slots[MOST_PARAMETERS];
    (void)self;
    if (bind_arguments(&encode_parameters, args, nargs, kwnames, slots) < 0) return NULL;
    drelo_encode_opts o = DRELO_ENCODE_OPTS_INIT;
    long long mode = 1;
    if (slots[E_MODE] != NULL && clamped_long_long(slots[E_MODE], "mode", &mode) < 0) return NULL;
    o.mode = mode < INT_MIN || mode > INT_MAX ? -1 : (int)mode;
    if (optional_long_long(slots[E_EXPIRES_IN], "expires_in", &o.has_lifetime, &o.lifetime) < 0)
        return NULL;
    /* now is read only for a lifetime: without one the library ignores
     * it, and so does the package. */
    int has_now;
    if (o.has_lifetime && optional_long_long(slots[E_NOW], "now", &has_now, &o.now) < 0)
        return NULL;
    if (flag_argument(slots[E_INTEGRITY], &o.integrity) < 0) return NULL;
    PyObject *dir, *ring;
    if (optional_path(slots[E_KEY_DIR], "key directory", &dir, &o.key_dir) < 0) return NULL;
    if (optional_path(slots[E_KEY_RING], "key ring", &ring, &o.key_ring) < 0) {
        Py_XDECREF(dir);
        return NULL;
    }
    int is_str;
    PyObject *query = text_bytes(slots[E_QUERY], "query", &is_str);
    const int made_here = query != slots[E_QUERY];
    struct output out; /* not cleared: 8 KB of stores a call does not need */
    out.bytes = NULL;
    const char *text = query ? PyBytes_AsString(query) : NULL;
    const size_t len = query ? (size_t)PyBytes_Size(query) : 0;
    if (query == NULL || output_open(&out, drelo_encode_bound(&o, text, len)) < 0) {
        drop_text(query, made_here);
        Py_XDECREF(dir);
        Py_XDECREF(ring);
        return NULL;
    }

    drelo_error e;
    size_t token_len = out.capacity;
    /* A text naming CRYPTO may ask for another mode than the argument
     * (the bytes of a bytes object are NUL-terminated). */
    const int needs_key =
        o.mode != 0 || o.integrity || o.has_lifetime || strstr(text, "CRYPTO=") != NULL;
    PyThreadState *saved =
        release_lock_for(needs_key && (o.key_dir != NULL || o.key_ring != NULL), len);
    const int kind = drelo_encode(&o, text, len, out.bytes, &token_len, &e);
    retake_lock(saved);
    drop_text(query, made_here);
    Py_XDECREF(dir);
    Py_XDECREF(ring);
    PyObject *result = NULL;
    if (kind != DRELO_OK) {
        output_close(&out, out.capacity);
        return raise_error(&e);
    }
    result = is_str ? PyUnicode_DecodeASCII(out.bytes, (Py_ssize_t)token_len, "surrogateescape")
                    : PyBytes_FromStringAndSize(out.bytes, (Py_ssize_t)token_len);
    output_close(&out, token_len + 1);
    return result;
}

PyDoc_STRVAR(decode_doc,
             "decode(token, key_dir=None, modes=None, *, require_expiry=False, leeway=0, "
             "now=None, require_integrity=False, max_lifetime=None, key_ring=None)\n--\n\n"
             "Open and check a token; return Decoded(query, mode) (and as attributes\n"
             "expires_at, integrity, key_index, key_stage).\n\n"
             "key_dir: None (tokens that need no key), a key directory, or a list of\n"
             "them tried in order (key rotation); key_ring: a key ring instead\n"
             "(current/, next/, previous/).  modes: the crypto modes accepted (None:\n"
             "mode 1 alone).  A tagged token's tag is verified; require_integrity\n"
             "refuses a token without one.  An EXP parameter is checked: expired when\n"
             "now > EXP + leeway; require_expiry refuses a token without a verified\n"
             "EXP, max_lifetime one whose EXP lies further ahead than now +\n"
             "max_lifetime + leeway.  The query is str when token is str.  Raises\n"
             "InvalidToken (TokenExpired), KeyFileError and ArgumentError.");

static PyObject *native_decode(PyObject *self, PyObject *const *args, Py_ssize_t nargs,
                               PyObject *kwnames) {
    PyObject *slots[MOST_PARAMETERS];
    (void)self;
    if (bind_arguments(&decode_parameters, args, nargs, kwnames, slots) < 0) return NULL;
    struct decode_arguments a;
    if (decode_arguments(slots[D_KEY_DIR], slots[D_MODES], slots[D_REQUIRE_EXPIRY], slots[D_LEEWAY],
                         slots[D_NOW], slots[D_REQUIRE_INTEGRITY], slots[D_MAX_LIFETIME],
                         slots[D_KEY_RING], &a) < 0)
        return NULL;
    int is_str;
    Py_ssize_t len;
    PyObject *held;
    struct output out; /* not cleared: 8 KB of stores a call does not need */
    out.bytes = NULL;
    const char *text = token_text(slots[D_TOKEN], &len, &is_str, &held);
    if (text == NULL || output_open(&out, drelo_decode_bound((size_t)len)) < 0) {
        Py_XDECREF(held);
        decode_arguments_release(&a);
        return NULL;
    }

    drelo_error e;
    size_t query_len = out.capacity;
    int mode = -1;
    PyThreadState *saved = release_lock_for(decode_may_read_key(&a.opts), (size_t)len);
    const int kind = drelo_decode(&a.opts, text, (size_t)len, out.bytes, &query_len, &mode, &e);
    retake_lock(saved);
    Py_XDECREF(held);
    decode_arguments_release(&a);
    if (kind != DRELO_OK) {
        output_close(&out, out.capacity);
        return raise_error(&e);
    }
    PyObject *result = decoded_result(out.bytes, query_len, mode, &e, is_str);
    output_close(&out, query_len + 1);
    return result;
}

PyDoc_STRVAR(decode_pairs_doc,
             "decode_pairs(pairs, as_str, key_dir, modes, require_expiry, leeway, now,\n"
             "             require_integrity, max_lifetime, key_ring)\n--\n\n"
             "decode_params on a list of (name, value) pairs of str or bytes; the\n"
             "package's decode_params turns mappings and multi-value dicts into that list.");

/* The texts of parsed parameters as the library takes them, and the bytes
 * objects that hold them (a str's UTF-8 form is a copy made here, wiped
 * when the call ends). */
struct pair_texts {
    drelo_param *params;
    PyObject **held; /* two per pair */
    int *made_here;
    Py_ssize_t count;
};

static void pair_texts_release(struct pair_texts *t) {
    for (Py_ssize_t i = 0; i < 2 * t->count; i++) drop_text(t->held[i], t->made_here[i]);
    PyMem_Free(t->params);
    PyMem_Free(t->held);
    PyMem_Free(t->made_here);
}

static int pair_texts_of(PyObject *pairs, struct pair_texts *t) {
    const Py_ssize_t n = PyList_Size(pairs);
    const size_t slots = (size_t)(n > 0 ? n : 1);
    t->count = 0;
    t->params = PyMem_Malloc(slots * sizeof *t->params);
    t->held = PyMem_Malloc(2 * slots * sizeof *t->held);
    t->made_here = PyMem_Malloc(2 * slots * sizeof *t->made_here);
    if (t->params == NULL || t->held == NULL || t->made_here == NULL) {
        pair_texts_release(t);
        PyErr_NoMemory();
        return -1;
    }
    for (Py_ssize_t i = 0; i < n; i++) {
        PyObject *pair = PyList_GetItem(pairs, i);
        PyObject *item = NULL;
        if (PyTuple_Check(pair) && PyTuple_Size(pair) == 2) {
            Py_INCREF(pair);
            item = pair;
        } else if (PySequence_Check(pair) && PySequence_Size(pair) == 2) {
            item = PySequence_Tuple(pair);
        }
        if (item == NULL) {
            PyErr_Clear();
            PyErr_SetString(PyExc_TypeError,
                            "params must be a mapping or a sequence of (name, value) pairs");
            pair_texts_release(t);
            return -1;
        }
        PyObject *texts[2];
        int ok = 1;
        for (int k = 0; k < 2; k++) {
            PyObject *obj = PyTuple_GetItem(item, k);
            int is_str;
            texts[k] =
                ok ? text_bytes(obj, k == 0 ? "a parameter name" : "a parameter value", &is_str)
                   : NULL;
            ok = ok && texts[k] != NULL;
            t->held[2 * i + k] = texts[k];
            t->made_here[2 * i + k] = texts[k] != NULL && texts[k] != obj;
        }
        Py_DECREF(item);
        t->count = i + 1;
        if (!ok) {
            pair_texts_release(t);
            return -1;
        }
        t->params[i].name = PyBytes_AsString(texts[0]);
        t->params[i].name_len = (size_t)PyBytes_Size(texts[0]);
        t->params[i].value = PyBytes_AsString(texts[1]);
        t->params[i].value_len = (size_t)PyBytes_Size(texts[1]);
    }
    return 0;
}

static PyObject *native_decode_pairs(PyObject *self, PyObject *args) {
    PyObject *pairs, *dir_obj, *modes_obj, *require_obj, *leeway_obj, *now_obj, *integrity_obj,
        *max_obj, *ring_obj;
    int as_str;
    (void)self;
    if (!PyArg_ParseTuple(args, "O!pOOOOOOOO:decode_pairs", &PyList_Type, &pairs, &as_str, &dir_obj,
                          &modes_obj, &require_obj, &leeway_obj, &now_obj, &integrity_obj, &max_obj,
                          &ring_obj))
        return NULL;
    struct pair_texts texts;
    if (pair_texts_of(pairs, &texts) < 0) return NULL;
    struct decode_arguments a;
    struct output out; /* not cleared: 8 KB of stores a call does not need */
    out.bytes = NULL;
    if (decode_arguments(dir_obj, modes_obj, require_obj, leeway_obj, now_obj, integrity_obj,
                         max_obj, ring_obj, &a) < 0) {
        pair_texts_release(&texts);
        return NULL;
    }
    if (output_open(&out, drelo_decode_params_bound(texts.params, (size_t)texts.count)) < 0) {
        decode_arguments_release(&a);
        pair_texts_release(&texts);
        return NULL;
    }

    drelo_error e;
    size_t query_len = out.capacity;
    int mode = -1, kind;
    Py_BEGIN_ALLOW_THREADS
        kind = drelo_decode_params(&a.opts, texts.params, (size_t)texts.count, out.bytes,
                                   &query_len, &mode, &e);
    Py_END_ALLOW_THREADS
    decode_arguments_release(&a);
    pair_texts_release(&texts);
    if (kind != DRELO_OK) {
        output_close(&out, out.capacity);
        return raise_error(&e);
    }
    PyObject *result = decoded_result(out.bytes, query_len, mode, &e, as_str);
    output_close(&out, query_len + 1);
    return result;
}

/* A text field of zemKeyInfo: terminated within its field, or cut at it. */
static PyObject *info_text(const char *field, size_t size) {
    const char *end = memchr(field, '\0', size);
    return PyUnicode_DecodeLatin1(field, end ? (Py_ssize_t)(end - field) : (Py_ssize_t)size, NULL);
}

PyDoc_STRVAR(key_info_doc,
             "key_info(key_id: bytes, key_dir) -> (key_id, key_size, id, version, market_id,"
             " creation_time)\n\n"
             "Raises KeyFileError; for a record that fails the validity rule the fields\n"
             "go with it as (error, fields).");

static PyObject *native_key_info(PyObject *self, PyObject *args) {
    const char *key_id;
    Py_ssize_t len;
    PyObject *dir_obj;
    (void)self;
    if (!PyArg_ParseTuple(args, "y#O:key_info", &key_id, &len, &dir_obj)) return NULL;
    if (memchr(key_id, '\0', (size_t)len) != NULL) {
        PyErr_SetString(PyExc_ValueError, "key identifier holds a NUL byte");
        return NULL;
    }
    PyObject *dir;
    const char *key_dir;
    if (optional_path(dir_obj, "key directory", &dir, &key_dir) < 0) return NULL;

    zemKeyInfo info;
    drelo_error e;
    int kind;
    memset(&info, 0, sizeof info);
    Py_BEGIN_ALLOW_THREADS
        kind = drelo_key_info(key_dir, key_id, &info, &e);
    Py_END_ALLOW_THREADS
    Py_XDECREF(dir);
    const int filled = kind == DRELO_OK || e.reason == DRELO_REASON_KEY_INVALID;
    if (!filled) return raise_error(&e);
    PyObject *fields =
        Py_BuildValue("(NiNHNL)", info_text(info.keyId, sizeof info.keyId), info.keySize,
                      info_text(info.id, sizeof info.id), info.version,
                      info_text(info.marketId, sizeof info.marketId), (long long)info.creationTime);
    if (kind == DRELO_OK || fields == NULL) return fields;
    PyObject *error = make_error(&e);
    if (error == NULL) {
        Py_DECREF(fields);
        return NULL;
    }
    return Py_BuildValue("(NN)", error, fields);
}

PyDoc_STRVAR(library_version_doc, "library_version() -> str: libdreloCrypt's version text.");

static PyObject *native_library_version(PyObject *self, PyObject *unused) {
    (void)self;
    (void)unused;
    char text[64];
    int size = (int)sizeof text;
    if (zemGetLibVersion(text, &size) != UER_OK) {
        PyErr_SetString(PyExc_RuntimeError, "the library's version text does not fit");
        return NULL;
    }
    const char *end = memchr(text, '\0', sizeof text);
    return PyUnicode_DecodeLatin1(text, end ? (Py_ssize_t)(end - text) : 0, NULL);
}

PyDoc_STRVAR(project_version_doc,
             "project_version() -> str: the project version of the libdrelotoken in use.");

static PyObject *native_project_version(PyObject *self, PyObject *unused) {
    (void)self;
    (void)unused;
    return PyUnicode_FromString(drelo_version());
}

PyDoc_STRVAR(result_name_doc, "result_name(code: int) -> str: the name of a result code.");

static PyObject *native_result_name(PyObject *self, PyObject *arg) {
    (void)self;
    const long code = PyLong_AsLong(arg);
    if (code == -1 && PyErr_Occurred()) return NULL;
    return PyUnicode_FromString(code < INT_MIN || code > INT_MAX ? "UER_UNKNOWN"
                                                                 : zemResultName((int)code));
}

PyDoc_STRVAR(register_doc,
             "register(Error, InvalidToken, TokenExpired, KeyFileError, ArgumentError)"
             "\n\nThe package's exception classes, which the calls raise.");

static PyObject *native_register(PyObject *self, PyObject *args) {
    PyObject *types[5];
    (void)self;
    if (!PyArg_ParseTuple(args, "OOOOO:register", &types[0], &types[1], &types[2], &types[3],
                          &types[4]))
        return NULL;
    static const int kinds[] = {DRELO_OK, DRELO_INVALID_TOKEN, DRELO_EXPIRED, DRELO_KEY,
                                DRELO_ARGUMENT};
    for (int i = 0; i < 5; i++) {
        Py_INCREF(types[i]);
        Py_XDECREF(error_types[kinds[i]]);
        error_types[kinds[i]] = types[i];
    }
    Py_RETURN_NONE;
}

static PyMethodDef native_methods[] = {
    {"encode", (PyCFunction)(void (*)(void))native_encode, METH_FASTCALL | METH_KEYWORDS,
     encode_doc},
    {"decode", (PyCFunction)(void (*)(void))native_decode, METH_FASTCALL | METH_KEYWORDS,
     decode_doc},
    {"decode_pairs", native_decode_pairs, METH_VARARGS, decode_pairs_doc},
    {"make_decoded", native_make_decoded, METH_VARARGS, make_decoded_doc},
    {"key_info", native_key_info, METH_VARARGS, key_info_doc},
    {"library_version", native_library_version, METH_NOARGS, library_version_doc},
    {"project_version", native_project_version, METH_NOARGS, project_version_doc},
    {"result_name", native_result_name, METH_O, result_name_doc},
    {"register", native_register, METH_VARARGS, register_doc},
    {NULL, NULL, 0, NULL},
};

static struct PyModuleDef native_module = {
    PyModuleDef_HEAD_INIT,
    "drelocrypt._native",
    "The libdrelotoken calls; use the drelocrypt package instead.",
    -1,
    native_methods,
    NULL,
    NULL,
    NULL,
    NULL,
};

PyMODINIT_FUNC PyInit__native(void) {
    PyObject *module = PyModule_Create(&native_module);
    if (module == NULL) return NULL;
    decoded_type = PyStructSequence_NewType(&decoded_desc);
    if (decoded_type == NULL ||
        PyModule_AddObject(module, "Decoded", (PyObject *)decoded_type) < 0) {
        Py_DECREF(module);
        return NULL;
    }
    Py_INCREF(decoded_type); /* the module holds one reference, this file another */
    if (intern_parameters(&encode_parameters) < 0 || intern_parameters(&decode_parameters) < 0) {
        Py_DECREF(module);
        return NULL;
    }
    integrity_texts[0] = PyUnicode_InternFromString("none");
    integrity_texts[1] = PyUnicode_InternFromString("verified");
    for (int stage = DRELO_STAGE_CURRENT; stage <= DRELO_STAGE_PREVIOUS; stage++)
        stage_texts[stage] = PyUnicode_InternFromString(drelo_key_stage_name(stage));
    if (integrity_texts[0] == NULL || integrity_texts[1] == NULL ||
        stage_texts[DRELO_STAGE_CURRENT] == NULL || stage_texts[DRELO_STAGE_NEXT] == NULL ||
        stage_texts[DRELO_STAGE_PREVIOUS] == NULL) {
        Py_DECREF(module);
        return NULL;
    }
    /* The result codes as module constants, UER_OK to UER_BADKEY. */
    for (int code = UER_OK; code >= UER_BADKEY; code--) {
        if (PyModule_AddIntConstant(module, zemResultName(code), code) < 0) {
            Py_DECREF(module);
            return NULL;
        }
    }
    return module;
}
