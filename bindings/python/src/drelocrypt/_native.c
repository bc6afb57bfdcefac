/*
 * drelocrypt._native - the dreloCrypt calls for the Python package.
 *
 * Built on the limited API (abi3), so one build serves every CPython from
 * 3.8 on.  The functions here only move bytes between Python objects and
 * the library and report its result codes; choosing the error type, text
 * conversion and argument checks are the package's (__init__.py).  Each
 * returns a tuple whose first item is the result code, so the package
 * raises with the code in hand.  The library runs with the interpreter lock
 * released: every buffer it touches is either private to the call or held
 * by a bytes object (immutable) that the argument tuple keeps alive.
 */
#define Py_LIMITED_API 0x03080000
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "drelo_calls.h"

/* A key directory argument: bytes without NUL, or None (the library's null
 * key directory).  Returns 0 with *dir set, or -1 with an exception. */
static int key_dir_argument(PyObject *obj, const char **dir) {
    if (obj == Py_None) {
        *dir = NULL;
        return 0;
    }
    if (!PyBytes_Check(obj)) {
        PyErr_SetString(PyExc_TypeError, "key directory must be bytes or None");
        return -1;
    }
    const char *text = PyBytes_AsString(obj);
    if (text == NULL) return -1;
    if (strlen(text) != (size_t)PyBytes_Size(obj)) {
        PyErr_SetString(PyExc_ValueError, "key directory holds a NUL byte");
        return -1;
    }
    *dir = text;
    return 0;
}

/* The library reads texts up to their terminator: a NUL inside would cut
 * them silently. */
static int refuse_nul(const char *data, Py_ssize_t len, const char *what) {
    if (memchr(data, '\0', (size_t)len) == NULL) return 0;
    PyErr_Format(PyExc_ValueError, "%s holds a NUL byte", what);
    return -1;
}

PyDoc_STRVAR(encode_doc,
             "encode(query: bytes, mode: int, key_dir: bytes | None)"
             " -> (code, token: bytes | None)");

static PyObject *native_encode(PyObject *self, PyObject *args) {
    const char *query;
    Py_ssize_t len;
    int mode;
    PyObject *dir_obj;
    const char *dir;
    (void)self;
    if (!PyArg_ParseTuple(args, "y#iO:encode", &query, &len, &mode, &dir_obj)) return NULL;
    if (refuse_nul(query, len, "query string") < 0 || key_dir_argument(dir_obj, &dir) < 0)
        return NULL;

    char *token;
    int token_len = 0, rc;
    Py_BEGIN_ALLOW_THREADS rc = drelo_encode(query, (size_t)len, mode, dir, &token, &token_len);
    Py_END_ALLOW_THREADS if (rc != UER_OK) return Py_BuildValue("(iO)", rc, Py_None);
    PyObject *result = Py_BuildValue("(iy#)", rc, token, (Py_ssize_t)token_len);
    free(token);
    return result;
}

PyDoc_STRVAR(decode_doc,
             "decode(token: bytes, key_dirs: tuple[bytes | None, ...], modes: int)"
             " -> (code, query: bytes | None, mode: int)\n\n"
             "modes is a mask: bit m accepts crypto mode m.");

static PyObject *native_decode(PyObject *self, PyObject *args) {
    const char *token;
    Py_ssize_t len;
    PyObject *dirs_obj;
    unsigned int modes;
    (void)self;
    if (!PyArg_ParseTuple(args, "y#O!I:decode", &token, &len, &PyTuple_Type, &dirs_obj, &modes))
        return NULL;
    if (refuse_nul(token, len, "token") < 0) return NULL;
    const Py_ssize_t count = PyTuple_Size(dirs_obj);
    if (count < 1) {
        PyErr_SetString(PyExc_ValueError, "no key directory given");
        return NULL;
    }
    const char **dirs = PyMem_Malloc((size_t)count * sizeof *dirs);
    if (dirs == NULL) return PyErr_NoMemory();
    for (Py_ssize_t i = 0; i < count; i++) {
        if (key_dir_argument(PyTuple_GetItem(dirs_obj, i), &dirs[i]) < 0) {
            PyMem_Free(dirs);
            return NULL;
        }
    }

    char *query;
    int query_len = 0, mode = -1, rc;
    Py_BEGIN_ALLOW_THREADS rc =
        drelo_decode(token, (size_t)len, dirs, (size_t)count, modes, &query, &query_len, &mode);
    Py_END_ALLOW_THREADS PyMem_Free(dirs);
    if (rc != UER_OK) return Py_BuildValue("(iOi)", rc, Py_None, -1);
    PyObject *result = Py_BuildValue("(iy#i)", rc, query, (Py_ssize_t)query_len, mode);
    free(query);
    return result;
}

/* A text field of zemKeyInfo: terminated within its field, or cut at it. */
static PyObject *info_text(const char *field, size_t size) {
    const char *end = memchr(field, '\0', size);
    return PyUnicode_DecodeLatin1(field, end ? (Py_ssize_t)(end - field) : (Py_ssize_t)size, NULL);
}

PyDoc_STRVAR(key_info_doc,
             "key_info(key_id: bytes, key_dir: bytes | None)"
             " -> (code, (key_id, key_size, id, version, market_id,"
             " creation_time) | None)\n\n"
             "The fields come with UER_OK and with UER_BADKEY.");

static PyObject *native_key_info(PyObject *self, PyObject *args) {
    const char *key_id;
    Py_ssize_t len;
    PyObject *dir_obj;
    const char *dir;
    (void)self;
    if (!PyArg_ParseTuple(args, "y#O:key_info", &key_id, &len, &dir_obj)) return NULL;
    if (refuse_nul(key_id, len, "key identifier") < 0 || key_dir_argument(dir_obj, &dir) < 0)
        return NULL;

    zemKeyInfo info;
    int rc;
    memset(&info, 0, sizeof info);
    Py_BEGIN_ALLOW_THREADS rc = zemGetKeyInfo(&info, dir, key_id);
    Py_END_ALLOW_THREADS if (rc != UER_OK && rc != UER_BADKEY) return Py_BuildValue("(iO)", rc,
                                                                                    Py_None);
    return Py_BuildValue("(i(NiNHNL))", rc, info_text(info.keyId, sizeof info.keyId), info.keySize,
                         info_text(info.id, sizeof info.id), info.version,
                         info_text(info.marketId, sizeof info.marketId),
                         (long long)info.creationTime);
}

PyDoc_STRVAR(library_version_doc, "library_version() -> (code, version: str | None)");

static PyObject *native_library_version(PyObject *self, PyObject *unused) {
    (void)self;
    (void)unused;
    char *text;
    const int rc = drelo_library_version(&text);
    if (rc != UER_OK) return Py_BuildValue("(iO)", rc, Py_None);
    PyObject *result =
        Py_BuildValue("(iN)", rc, PyUnicode_DecodeLatin1(text, (Py_ssize_t)strlen(text), NULL));
    free(text);
    return result;
}

PyDoc_STRVAR(code_info_doc,
             "code_info(code: int, decoding: bool, key_dir_given: bool)"
             " -> (name: str | None, message: str, kind: int)\n\n"
             "kind: 0 other, 1 invalid token, 2 key record, 3 bad argument.");

static PyObject *native_code_info(PyObject *self, PyObject *args) {
    int code, decoding, key_dir_given;
    (void)self;
    if (!PyArg_ParseTuple(args, "ipp:code_info", &code, &decoding, &key_dir_given)) return NULL;
    const enum drelo_error_kind kind = drelo_error_kind(code, decoding, key_dir_given);
    return Py_BuildValue("(zsi)", drelo_code_name(code), drelo_error_message(code, kind),
                         (int)kind);
}

static PyMethodDef native_methods[] = {
    {"encode", native_encode, METH_VARARGS, encode_doc},
    {"decode", native_decode, METH_VARARGS, decode_doc},
    {"key_info", native_key_info, METH_VARARGS, key_info_doc},
    {"library_version", native_library_version, METH_NOARGS, library_version_doc},
    {"code_info", native_code_info, METH_VARARGS, code_info_doc},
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
    if (PyModule_AddIntConstant(module, "ALL_MODES", DRELO_ALL_MODES) < 0) {
        Py_DECREF(module);
        return NULL;
    }
    /* The result codes as module constants, UER_OK to UER_BADKEY. */
    for (int code = 0; drelo_code_name(code) != NULL; code--) {
        if (PyModule_AddIntConstant(module, drelo_code_name(code), code) < 0) {
            Py_DECREF(module);
            return NULL;
        }
    }
    return module;
}
