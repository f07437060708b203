/* Stores the 2048-byte sectors of an .iso as raw Mode 1 sectors of 2352
 * bytes, with sync, address and EDC (the ECC left zero), for the benchmark
 * of a raw image as the input.
 *
 *   raw_from_iso IN.iso OUT.bin */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    uint32_t table[256];
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t crc = i;
        for (int bit = 0; bit < 8; bit++) crc = (crc >> 1) ^ ((crc & 1) ? 0xD8018001u : 0);
        table[i] = crc;
    }
    FILE* in = fopen(argv[1], "rb");
    FILE* out = fopen(argv[2], "wb");
    if (!in || !out) return 1;
    unsigned char data[2048], sector[2352];
    for (uint32_t n = 0; fread(data, 1, 2048, in) == 2048; n++) {
        memset(sector, 0, sizeof sector);
        memset(sector + 1, 0xFF, 10);
        const uint32_t address = n + 150;
        const uint32_t minute = address / 4500, second = address / 75 % 60, frame = address % 75;
        sector[12] = (unsigned char)((minute / 10) << 4 | minute % 10);
        sector[13] = (unsigned char)((second / 10) << 4 | second % 10);
        sector[14] = (unsigned char)((frame / 10) << 4 | frame % 10);
        sector[15] = 1;
        memcpy(sector + 16, data, 2048);
        uint32_t edc = 0;
        for (int i = 0; i < 2064; i++) edc = table[(edc ^ sector[i]) & 0xFF] ^ (edc >> 8);
        for (int i = 0; i < 4; i++) sector[2064 + i] = (unsigned char)(edc >> (8 * i));
        if (fwrite(sector, 1, sizeof sector, out) != sizeof sector) return 1;
    }
    return fclose(out) == 0 ? 0 : 1;
}
