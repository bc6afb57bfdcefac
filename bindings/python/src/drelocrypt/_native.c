/*
 * drelocrypt._native - the dreloCrypt calls for the Python package.
 *
 * Built on the limited API (abi3), so one build serves every CPython from
 * 3.10 on (the first whose limited API has the vectorcall convention for
 * functions and a str's UTF-8 text without a copy).  encode, decode and
 * decode_params take the package's arguments as they are and raise the
 * package's exceptions themselves: a call costs binding its arguments, the
 * library's work and one result object, so the package adds little to the
 * library's own time.  The exception classes are defined in __init__.py
 * and handed over by register(); Decoded is a struct sequence made here,
 * which a call fills without running any Python code.
 * The library runs with the interpreter lock released when the call may
 * read a key file or works on a long text: every buffer it touches is
 * either private to the call or held by an immutable object (str, bytes)
 * that the call keeps alive.  A short text in a mode that needs no key
 * takes less time than handing the lock over and back (CPython's hashlib
 * draws the same line, at 2 KB).
 */
#define Py_LIMITED_API 0x030A0000
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "drelo_calls.h"

/* The package's exception classes, from register(). */
static PyObject *error_types[5]; /* indexed by enum drelo_error_kind */

/* Decoded(query, mode), a named tuple the calls fill in C. */
static PyStructSequence_Field decoded_fields[] = {
    {"query", "the query string: str when the token was str, else bytes"},
    {"mode", "the token's crypto mode"},
    {NULL, NULL},
};
static PyStructSequence_Desc decoded_desc = {
    "drelocrypt.Decoded",
    "An opened token: the query string and the token's crypto mode.",
    decoded_fields,
    2,
};
static PyTypeObject *decoded_type;

/* ------------------------------------------------------------ the lock */

#define RELEASE_LOCK_FROM_BYTES 2048

/* Releases the interpreter lock for a library call on the len bytes at text
 * when the call may read a key file (crypto mode 1: mode_if_absent, or the
 * text's CRYPTO parameter) or the text is long.  Returns what
 * retake_lock() needs. */
static PyThreadState *release_lock_for(const char *text, size_t len, int mode_if_absent) {
    if (len >= RELEASE_LOCK_FROM_BYTES) return PyEval_SaveThread();
    /* Most texts of another mode hold no CRYPTO at all: one search for the
     * name (every text here is NUL-terminated, as bytes objects and a
     * str's UTF-8 form are) settles it before the parameters are walked. */
    const int mode = mode_if_absent != 1 && strstr(text, "CRYPTO=") == NULL
                         ? mode_if_absent
                         : drelo_effective_mode(text, len, mode_if_absent);
    return mode == 1 ? PyEval_SaveThread() : NULL;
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
#define MOST_PARAMETERS 6

struct parameters {
    const char *format;                  /* for the general parser */
    char *names[MOST_PARAMETERS + 1];    /* NULL-terminated */
    Py_ssize_t positional;               /* how many may come by position */
    PyObject *interned[MOST_PARAMETERS]; /* filled at import */
};

static struct parameters encode_parameters = {
    "O|OO$OO:encode", {"query", "mode", "key_dir", "expires_in", "now", NULL}, 3, {NULL}};
static struct parameters decode_parameters = {
    "O|OO$OOO:decode",
    {"token", "key_dir", "modes", "require_expiry", "leeway", "now", NULL},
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
    /* The objects parsed are the caller's, which it holds for the call. */
    if (ok)
        ok = PyArg_ParseTupleAndKeywords(tuple, dict, p->format, p->names, &slots[0], &slots[1],
                                         &slots[2], &slots[3], &slots[4], &slots[5]);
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

/* A new exception object for a failure (NULL with an exception set if even
 * that fails). */
static PyObject *make_error(const struct drelo_status *st, int decoding) {
    const enum drelo_error_kind kind = drelo_error_kind_of(st, decoding);
    PyObject *type = error_types[kind];
    if (type == NULL) {
        PyErr_SetString(PyExc_RuntimeError, "drelocrypt._native used before register()");
        return NULL;
    }
    if (kind == DRELO_ERROR_EXPIRED)
        return PyObject_CallFunction(type, "isL", st->code, drelo_error_message(st, decoding),
                                     st->expired_at);
    return PyObject_CallFunction(type, "is", st->code, drelo_error_message(st, decoding));
}

static PyObject *raise_status(const struct drelo_status *st, int decoding) {
    PyObject *error = make_error(st, decoding);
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

/* Drops a bytes object this call made from a str: a copy of a query string
 * is wiped first.  Only a copy the call alone holds is touched (an object
 * of one byte or none may be shared by the interpreter). */
static void drop_text(PyObject *bytes, int made_here) {
    if (bytes == NULL) return;
    if (made_here && Py_REFCNT(bytes) == 1 && PyBytes_Size(bytes) > 1)
        drelo_wipe(PyBytes_AsString(bytes), (size_t)PyBytes_Size(bytes));
    Py_DECREF(bytes);
}

/* The library reads texts up to their terminator: a NUL inside would cut
 * them silently. */
static int refuse_nul(PyObject *bytes, const char *what) {
    if (memchr(PyBytes_AsString(bytes), '\0', (size_t)PyBytes_Size(bytes)) == NULL) return 0;
    PyErr_Format(PyExc_ValueError, "%s holds a NUL byte", what);
    return -1;
}

/* One key directory: a path (str, bytes, os.PathLike) as bytes, new
 * reference. */
static PyObject *key_dir_bytes(PyObject *obj) {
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
    if (refuse_nul(bytes, "key directory") < 0) {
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

/* The key directories of a call: None (no key directory), one path, or a
 * non-empty list or tuple of paths and Nones.  Every entry is checked
 * before any token is opened.  The bytes of each path are held for the
 * call; a few entries need no allocation beyond them. */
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
    if (obj == Py_None) return 0;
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
            PyErr_NoMemory();
            return -1;
        }
    }
    for (Py_ssize_t i = 0; i < n; i++) {
        PyObject *entry = is_list ? PySequence_GetItem(obj, i) : (Py_INCREF(obj), obj);
        PyObject *bytes = NULL;
        if (entry != NULL && entry != Py_None) bytes = key_dir_bytes(entry);
        if (entry == NULL || (entry != Py_None && bytes == NULL)) {
            Py_XDECREF(entry);
            key_dirs_release(out);
            return -1;
        }
        Py_DECREF(entry);
        /* None: no key directory for this entry (see drelo_decode). */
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

/* An int argument as a long long, clamped to the type's range: the core
 * refuses values out of its own ranges. */
static int clamped_long_long(PyObject *obj, const char *what, long long *value) {
    if (int_argument(obj, what) < 0) return -1;
    int overflow = 0;
    *value = PyLong_AsLongLongAndOverflow(obj, &overflow);
    if (overflow != 0) *value = overflow > 0 ? LLONG_MAX : LLONG_MIN;
    return *value == -1 && PyErr_Occurred() ? -1 : 0;
}

/* The mask of accepted crypto modes: every mode for None, else the modes
 * of an iterable of ints 0 to 3 (at least one). */
static int modes_argument(PyObject *obj, unsigned *mask) {
    *mask = DRELO_ALL_MODES;
    if (obj == Py_None) return 0;
    if (PyUnicode_Check(obj) || PyBytes_Check(obj)) {
        PyErr_SetString(PyExc_TypeError, "modes must be an iterable of int");
        return -1;
    }
    PyObject *iter = PyObject_GetIter(obj);
    if (iter == NULL) return -1;
    *mask = 0;
    PyObject *item;
    while ((item = PyIter_Next(iter)) != NULL) {
        long long mode = 0;
        const int bad = clamped_long_long(item, "a crypto mode", &mode);
        Py_DECREF(item);
        if (bad < 0) break;
        if (mode < 0 || mode > DRELO_MAX_MODE) {
            PyErr_Format(PyExc_ValueError, "crypto mode %lld does not exist (0 to 3)", mode);
            break;
        }
        *mask |= 1u << mode;
    }
    Py_DECREF(iter);
    if (PyErr_Occurred()) return -1;
    if (*mask == 0) {
        PyErr_SetString(PyExc_ValueError, "modes accepts no crypto mode");
        return -1;
    }
    return 0;
}

/* now: None for the clock, else Unix seconds. */
static int clock_argument(PyObject *obj, long long *now) {
    if (obj == Py_None) {
        *now = (long long)time(NULL);
        return 0;
    }
    return clamped_long_long(obj, "now", now);
}

/* The lifetime rule of decode and decode_params. */
static int expiry_arguments(PyObject *require, PyObject *leeway, PyObject *now,
                            struct drelo_expiry_rule *rule) {
    const int required = PyObject_IsTrue(require);
    if (required < 0 || clamped_long_long(leeway, "leeway", &rule->leeway) < 0 ||
        clock_argument(now, &rule->now) < 0)
        return -1;
    if (rule->leeway < 0) {
        PyErr_SetString(PyExc_ValueError, "leeway must not be negative");
        return -1;
    }
    rule->required = required;
    return 0;
}

/* The result of decode: Decoded(query, mode), the query as str when the
 * input was str.  The core's buffer is wiped once converted. */
static PyObject *decoded_result(struct drelo_space *space, char *query, int len, size_t capacity,
                                int mode, int as_str) {
    PyObject *text = as_str ? PyUnicode_DecodeUTF8(query, len, "surrogateescape")
                            : PyBytes_FromStringAndSize(query, len);
    drelo_give_back(space, query, capacity);
    if (text == NULL) return NULL;
    PyObject *number = PyLong_FromLong(mode);
    PyObject *result = number ? PyStructSequence_New(decoded_type) : NULL;
    if (result == NULL) {
        Py_DECREF(text);
        Py_XDECREF(number);
        return NULL;
    }
    PyStructSequence_SetItem(result, 0, text); /* both references stolen */
    PyStructSequence_SetItem(result, 1, number);
    return result;
}

/* ------------------------------------------------------------ calls */

PyDoc_STRVAR(encode_doc,
             "encode(query, mode=1, key_dir=None, *, expires_in=None, now=None)\n--\n\n"
             "Build a token from a query string that holds a PID parameter.\n\n"
             "mode is the crypto mode (0 checksummed, 1 enciphered under the partner's\n"
             "key, 3 plain); a CRYPTO parameter in the query string wins over it.\n"
             "key_dir is the directory of the key files, needed in mode 1.\n"
             "expires_in (seconds, mode 1 only) appends EXP=<now + expires_in> as the\n"
             "last parameter; now (Unix seconds) replaces the clock.  The token is str\n"
             "when query is str.  Raises ArgumentError and KeyFileError.");

static PyObject *native_encode(PyObject *self, PyObject *const *args, Py_ssize_t nargs,
                               PyObject *kwnames) {
    PyObject *slots[MOST_PARAMETERS];
    (void)self;
    if (bind_arguments(&encode_parameters, args, nargs, kwnames, slots) < 0) return NULL;
    PyObject *query_obj = slots[0], *mode_obj = slots[1];
    PyObject *dir_obj = slots[2] ? slots[2] : Py_None;
    PyObject *expires_obj = slots[3] ? slots[3] : Py_None, *now_obj = slots[4] ? slots[4] : Py_None;
    long long mode = 1;
    if (mode_obj != NULL && clamped_long_long(mode_obj, "mode", &mode) < 0) return NULL;
    struct drelo_lifetime life;
    if (expires_obj != Py_None &&
        (clamped_long_long(expires_obj, "expires_in", &life.seconds) < 0 ||
         clock_argument(now_obj, &life.now) < 0))
        return NULL;
    PyObject *dir = NULL;
    if (dir_obj != Py_None && (dir = key_dir_bytes(dir_obj)) == NULL) return NULL;
    int is_str;
    PyObject *query = text_bytes(query_obj, "query", &is_str);
    if (query == NULL || refuse_nul(query, "query string") < 0) {
        drop_text(query, is_str);
        Py_XDECREF(dir);
        return NULL;
    }

    char *token;
    int token_len = 0;
    size_t capacity = 0;
    struct drelo_status st;
    struct drelo_space space;
    drelo_space_open(&space);
    const char *text = PyBytes_AsString(query);
    const size_t len = (size_t)PyBytes_Size(query);
    const char *key_dir = dir ? PyBytes_AsString(dir) : NULL;
    const int mode_int = mode < INT_MIN || mode > INT_MAX ? -1 : (int)mode;
    PyThreadState *saved = release_lock_for(text, len, mode_int);
    drelo_encode(&space, text, len, mode_int, key_dir, expires_obj != Py_None ? &life : NULL,
                 &token, &token_len, &capacity, &st);
    retake_lock(saved);
    drop_text(query, is_str);
    Py_XDECREF(dir);
    if (token == NULL) return raise_status(&st, 0);
    PyObject *result = is_str ? PyUnicode_DecodeASCII(token, token_len, "surrogateescape")
                              : PyBytes_FromStringAndSize(token, token_len);
    drelo_give_back(&space, token, capacity);
    return result;
}

PyDoc_STRVAR(decode_doc,
             "decode(token, key_dir=None, modes=None, *, require_expiry=False, leeway=0, "
             "now=None)\n--\n\n"
             "Open and check a token; return Decoded(query, mode).\n\n"
             "key_dir: None (tokens that need no key), a key directory, or a list of\n"
             "them tried in order (key rotation).  modes: the crypto modes accepted.\n"
             "An EXP parameter is checked: expired when now > EXP + leeway.\n"
             "require_expiry refuses a token without EXP.  The query is str when\n"
             "token is str.  Raises InvalidToken (TokenExpired), KeyFileError and\n"
             "ArgumentError.");

static PyObject *native_decode(PyObject *self, PyObject *const *args, Py_ssize_t nargs,
                               PyObject *kwnames) {
    PyObject *slots[MOST_PARAMETERS];
    (void)self;
    if (bind_arguments(&decode_parameters, args, nargs, kwnames, slots) < 0) return NULL;
    PyObject *token_obj = slots[0], *dir_obj = slots[1] ? slots[1] : Py_None;
    PyObject *modes_obj = slots[2] ? slots[2] : Py_None;
    PyObject *require_obj = slots[3] ? slots[3] : Py_False, *leeway_obj = slots[4];
    PyObject *now_obj = slots[5] ? slots[5] : Py_None;
    unsigned modes;
    struct drelo_expiry_rule rule = {0, 0, 0};
    if (modes_argument(modes_obj, &modes) < 0) return NULL;
    if (leeway_obj == NULL && require_obj == Py_False && now_obj == Py_None) {
        rule = drelo_expiry_default();
    } else {
        PyObject *zero = leeway_obj ? NULL : PyLong_FromLong(0);
        const int bad =
            expiry_arguments(require_obj, leeway_obj ? leeway_obj : zero, now_obj, &rule);
        Py_XDECREF(zero);
        if (bad < 0) return NULL;
    }
    int is_str;
    Py_ssize_t len;
    PyObject *held;
    const char *text = token_text(token_obj, &len, &is_str, &held);
    if (text == NULL) return NULL;
    struct key_dirs dirs;
    if (key_dirs_argument(dir_obj, &dirs) < 0) {
        Py_XDECREF(held);
        return NULL;
    }

    char *query;
    int query_len = 0, mode = -1;
    size_t capacity = 0;
    struct drelo_status st;
    struct drelo_space space;
    drelo_space_open(&space);
    PyThreadState *saved = release_lock_for(text, (size_t)len, 1);
    drelo_decode(&space, text, (size_t)len, dirs.dirs, dirs.count, modes, &rule, &query, &query_len,
                 &capacity, &mode, &st);
    retake_lock(saved);
    key_dirs_release(&dirs);
    Py_XDECREF(held);
    if (query == NULL) return raise_status(&st, 1);
    return decoded_result(&space, query, query_len, capacity, mode, is_str);
}

PyDoc_STRVAR(decode_pairs_doc,
             "decode_pairs(pairs, as_str, key_dir, modes, require_expiry, leeway, now)\n--\n\n"
             "decode_params on a list of (name, value) bytes pairs; the package's\n"
             "decode_params turns mappings and multi-value dicts into that list.");

static PyObject *native_decode_pairs(PyObject *self, PyObject *args) {
    PyObject *pairs, *dir_obj, *modes_obj, *require_obj, *leeway_obj, *now_obj;
    int as_str;
    (void)self;
    if (!PyArg_ParseTuple(args, "O!pOOOOO:decode_pairs", &PyList_Type, &pairs, &as_str, &dir_obj,
                          &modes_obj, &require_obj, &leeway_obj, &now_obj))
        return NULL;
    unsigned modes;
    struct drelo_expiry_rule rule;
    if (modes_argument(modes_obj, &modes) < 0 ||
        expiry_arguments(require_obj, leeway_obj, now_obj, &rule) < 0)
        return NULL;
    const Py_ssize_t count = PyList_Size(pairs);
    struct drelo_param *params = PyMem_Malloc((size_t)(count > 0 ? count : 1) * sizeof *params);
    if (params == NULL) return PyErr_NoMemory();
    for (Py_ssize_t i = 0; i < count; i++) {
        PyObject *pair = PyList_GetItem(pairs, i);
        PyObject *name =
            PyTuple_Check(pair) && PyTuple_Size(pair) == 2 ? PyTuple_GetItem(pair, 0) : NULL;
        PyObject *value = name ? PyTuple_GetItem(pair, 1) : NULL;
        if (name == NULL || !PyBytes_Check(name) || !PyBytes_Check(value)) {
            PyMem_Free(params);
            PyErr_SetString(PyExc_TypeError, "pairs must hold (bytes, bytes) tuples");
            return NULL;
        }
        params[i].name = PyBytes_AsString(name);
        params[i].name_len = (size_t)PyBytes_Size(name);
        params[i].value = PyBytes_AsString(value);
        params[i].value_len = (size_t)PyBytes_Size(value);
    }
    struct key_dirs dirs;
    if (key_dirs_argument(dir_obj, &dirs) < 0) {
        PyMem_Free(params);
        return NULL;
    }

    char *query;
    int query_len = 0, mode = -1;
    size_t capacity = 0;
    struct drelo_status st;
    struct drelo_space space;
    drelo_space_open(&space);
    Py_BEGIN_ALLOW_THREADS
        drelo_decode_params(&space, params, (size_t)count, dirs.dirs, dirs.count, modes, &rule,
                            &query, &query_len, &capacity, &mode, &st);
    Py_END_ALLOW_THREADS
    key_dirs_release(&dirs);
    PyMem_Free(params);
    if (query == NULL) return raise_status(&st, 1);
    return decoded_result(&space, query, query_len, capacity, mode, as_str);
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
    PyObject *dir = NULL;
    if (dir_obj != Py_None && (dir = key_dir_bytes(dir_obj)) == NULL) return NULL;

    zemKeyInfo info;
    struct drelo_status st;
    memset(&info, 0, sizeof info);
    const char *key_dir = dir ? PyBytes_AsString(dir) : NULL;
    Py_BEGIN_ALLOW_THREADS
        drelo_key_info(&info, key_dir, key_id, &st);
    Py_END_ALLOW_THREADS
    Py_XDECREF(dir);
    if (st.code != UER_OK && st.code != UER_BADKEY) return raise_status(&st, 0);
    PyObject *fields =
        Py_BuildValue("(NiNHNL)", info_text(info.keyId, sizeof info.keyId), info.keySize,
                      info_text(info.id, sizeof info.id), info.version,
                      info_text(info.marketId, sizeof info.marketId), (long long)info.creationTime);
    if (st.code == UER_OK || fields == NULL) return fields;
    PyObject *error = make_error(&st, 0);
    if (error == NULL) {
        Py_DECREF(fields);
        return NULL;
    }
    return Py_BuildValue("(NN)", error, fields);
}

PyDoc_STRVAR(library_version_doc, "library_version() -> str");

static PyObject *native_library_version(PyObject *self, PyObject *unused) {
    (void)self;
    (void)unused;
    char *text;
    const int rc = drelo_library_version(&text);
    if (rc != UER_OK) {
        const struct drelo_status st = {rc, DRELO_REASON_CODE, 0};
        return raise_status(&st, 0);
    }
    PyObject *result = PyUnicode_DecodeLatin1(text, (Py_ssize_t)strlen(text), NULL);
    free(text);
    return result;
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
    static const enum drelo_error_kind kinds[] = {DRELO_ERROR_OTHER, DRELO_ERROR_INVALID_TOKEN,
                                                  DRELO_ERROR_EXPIRED, DRELO_ERROR_KEY,
                                                  DRELO_ERROR_ARGUMENT};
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
    {"key_info", native_key_info, METH_VARARGS, key_info_doc},
    {"library_version", native_library_version, METH_NOARGS, library_version_doc},
    {"result_name", native_result_name, METH_O, result_name_doc},
    {"register", native_register, METH_VARARGS, register_doc},
    {NULL, NULL, 0, NULL},
};

static struct PyModuleDef native_module = {
    PyModuleDef_HEAD_INIT,
    "drelocrypt._native",
    "The dreloCrypt library's token calls; use the drelocrypt package instead.",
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
    PyObject *exp_max = PyLong_FromLongLong(DRELO_EXP_MAX);
    if (PyModule_AddIntConstant(module, "ALL_MODES", DRELO_ALL_MODES) < 0 || exp_max == NULL ||
        PyModule_AddObject(module, "EXP_MAX", exp_max) < 0) {
        Py_XDECREF(exp_max);
        Py_DECREF(module);
        return NULL;
    }
    /* The result codes as module constants, UER_OK to UER_BADKEY. */
    for (int code = UER_OK; code >= DRELO_LAST_CODE; code--) {
        if (PyModule_AddIntConstant(module, zemResultName(code), code) < 0) {
            Py_DECREF(module);
            return NULL;
        }
    }
    return module;
}
