/* A plain C program linked with nothing but the installed relocatable
 * objects desblk.o and des3blk.o (and the C library): they must not pull in
 * the C++ runtime.  Any schedule is a valid Feistel key, so the check is a
 * round trip under a fixed, made-up schedule. */
#include <stdio.h>
#include <string.h>

#include "dreloCipher.h"

int main(void) {
    DesSubkeys s1, s2;
    for (int r = 0; r < 16; ++r) {
        s1.subkeys[r][0] = 0x01234567u * (uint32_t)(r + 1);
        s1.subkeys[r][1] = 0x89ABCDEFu ^ (uint32_t)r;
        s2.subkeys[r][0] = 0x0F1E2D3Cu + (uint32_t)r;
        s2.subkeys[r][1] = 0xF0E1D2C3u * (uint32_t)(r + 3);
    }
    const unsigned char plain[8] = {'d', 'r', 'e', 'l', 'o', 'd', 'e', '!'};
    unsigned char a[8], b[8];

    desBlock(plain, a, &s1, DES_ENCRYPT);
    desBlock(a, b, &s1, DES_DECRYPT);
    if (memcmp(a, plain, 8) == 0 || memcmp(b, plain, 8) != 0) {
        fprintf(stderr, "desBlock round trip failed\n");
        return 1;
    }
    des3Block(plain, a, &s1, &s2, DES_ENCRYPT);
    des3Block(a, b, &s1, &s2, DES_DECRYPT);
    if (memcmp(a, plain, 8) == 0 || memcmp(b, plain, 8) != 0) {
        fprintf(stderr, "des3Block round trip failed\n");
        return 1;
    }
    puts("objects consumer: ok");
    return 0;
}
