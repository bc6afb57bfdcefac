// The token decoder as the token conventions library calls it: zemDecodeUrl
// with what it saw on the way that its result code does not say.
#ifndef DRELO_LIB_TOKEN_CODEC_HPP
#define DRELO_LIB_TOKEN_CODEC_HPP

namespace drelo {

struct DecodeFindings {
    // An escape in the token or in its enclosed text gave a NUL byte, so
    // the result (a C string) lost what followed it.
    bool nulByte = false;
};

// zemDecodeUrl with its arguments and results; findings (may be null) is
// filled on every path.
int decodeToken(char *token, int tokenLen, char *url, int *urlLen, int *cryptoMode,
                const char *keyPath, DecodeFindings *findings) noexcept;

}  // namespace drelo

#endif
