// The token codec as the token conventions library calls it: zemEncodeUrl
// and zemDecodeUrl with what they saw on the way that their result codes do
// not say.
#ifndef DRELO_LIB_TOKEN_CODEC_HPP
#define DRELO_LIB_TOKEN_CODEC_HPP

namespace drelo {

struct EncodeFindings {
    enum Refusal { kNone, kNoPid, kBadCrypto };
    // Why a UER_BADURL came before any formatting: no PID, or a CRYPTO
    // value other than 0 to 3 (otherwise the DATA part of a mode 3 query).
    Refusal refusal = kNone;
    // The crypto mode the token is made in (a CRYPTO parameter wins over the
    // argument), once the query string's parameters were read; -1 before.
    int mode = -1;
};

// zemEncodeUrl with its arguments and results; findings (may be null) is
// filled on every path.
int encodeToken(char *url, int urlLen, char *token, int *tokenLen, int cryptoMode,
                const char *keyPath, EncodeFindings *findings) noexcept;

struct DecodeFindings {
    // An escape in the token or in its enclosed text gave a NUL byte, so
    // the result (a C string) lost what followed it.
    bool nulByte = false;
    // Modes 0 to 2: the length of the text the DATA block decoded to in
    // url, before its checksum, set once the block is decoded whatever the
    // checks then found; -1 when there is none.  A failing token's checks
    // spend on it the work an opened text gets.
    int blockTextLen = -1;
};

// zemDecodeUrl with its arguments and results; findings (may be null) is
// filled on every path.
int decodeToken(char *token, int tokenLen, char *url, int *urlLen, int *cryptoMode,
                const char *keyPath, DecodeFindings *findings) noexcept;

}  // namespace drelo

#endif
