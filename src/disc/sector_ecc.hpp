// The error correction a raw sector carries: two Reed-Solomon product
// codes over GF(2^8) (x^8 + x^4 + x^3 + x^2 + 1, alpha = 2), P and Q, each
// word able to set right one byte of its own.
//
// Bytes 12..2075 (header, data, EDC, zeros; in Mode 2 the header counts as
// zeros) are 1032 words of two bytes; each byte plane is 24 rows of 43.
// P: 86 codewords of 26 bytes, byte i of codeword p at 12 + p + 86 i
// (columns down the rows, its two parity bytes at 2076 + p and 2162 + p).
// Q: 52 codewords of 45 bytes over bytes 12..2247 (the P parity too),
// byte i of codeword q at 12 + (2 (43 (q / 2) + 44 i) mod 2236) + q mod 2,
// its two parity bytes at 2248 + q and 2300 + q.  A codeword v of n bytes
// checks as sum(v_i) = 0 and sum(alpha^(n-1-i) v_i) = 0.
#pragma once

#include <cstdint>

namespace simmforge {

// Sets right the bytes of a raw 2352-byte sector that its P and Q parity
// can, in rounds of P and then Q until nothing changes: true when every
// codeword then checks.  The sync pattern, which no parity covers, is put
// back as it always stands.  The caller checks the EDC afterwards, which
// tells a correction from a lucky miscorrection.
bool correct_by_ecc(std::uint8_t* sector);

}  // namespace simmforge
