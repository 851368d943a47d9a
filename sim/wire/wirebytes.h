// wirebytes.h - numbers in the bytes of the wire formats, each helper named
// for its byte order: little-endian (the FTDI and USB board protocols, USB
// descriptors) and big-endian, network order (USB/IP). Shared by both sides.

#ifndef KOR_SIM_WIREBYTES_H
#define KOR_SIM_WIREBYTES_H

#include <cstdint>

namespace wirebytes {

inline void PutLe16(uint8_t *pb, uint16_t w) { pb[0] = uint8_t(w); pb[1] = uint8_t(w >> 8); }
inline void PutLe32(uint8_t *pb, uint32_t dw)
{
    pb[0] = uint8_t(dw); pb[1] = uint8_t(dw >> 8); pb[2] = uint8_t(dw >> 16); pb[3] = uint8_t(dw >> 24);
}
inline uint16_t GetLe16(const uint8_t *pb) { return uint16_t(pb[0] | (pb[1] << 8)); }
inline uint32_t GetLe32(const uint8_t *pb)
{
    return uint32_t(pb[0]) | (uint32_t(pb[1]) << 8) | (uint32_t(pb[2]) << 16) | (uint32_t(pb[3]) << 24);
}

inline void PutBe16(uint8_t *pb, uint16_t w) { pb[0] = uint8_t(w >> 8); pb[1] = uint8_t(w); }
inline void PutBe32(uint8_t *pb, uint32_t dw)
{
    pb[0] = uint8_t(dw >> 24); pb[1] = uint8_t(dw >> 16); pb[2] = uint8_t(dw >> 8); pb[3] = uint8_t(dw);
}
inline uint16_t GetBe16(const uint8_t *pb) { return uint16_t((pb[0] << 8) | pb[1]); }
inline uint32_t GetBe32(const uint8_t *pb)
{
    return (uint32_t(pb[0]) << 24) | (uint32_t(pb[1]) << 16) | (uint32_t(pb[2]) << 8) | uint32_t(pb[3]);
}

} // namespace wirebytes

#endif
