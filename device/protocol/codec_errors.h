#pragma once
// Error codes of both device protocols: the one-byte diagnostic an encoding
// that builds nothing reports, and the error numbers of result documents.

#include <cstdint>

namespace sd {

// Encoding errors (TEncoded::error, TEncodeCtx::error).
enum TEncodeError : uint8_t {
    kErrNone = 0,
    kErrNoCommand = 96,  // nothing was built
    kErrUnknownKey = 97,
    kErrDevSize = 98,
    kErrScanTable = 99,
    kErrFirmwareSum = 100,
    kErrFirmwareOpen = 101,
    kErrSvrTooLong = 102,
    kErrStatusLedArgs = 103,
    kErrStatusLedScan = 104,
    kErrBadValue = 105,  // a value that does not fit its field
    kErrNoPropertyPro = 112,
    kErrNoIdPro = 113,
    kErrProgramSize = 114,  // a program or region of width or height below 1
    kErrNoRegions = 115,
    kErrBinNoRaster = 116,  // pictures or rendered text needed but no rasteriser is installed
    kErrNoItems = 117,
    kErrItemKind = 118,      // an item kind the protocol cannot carry, or a region without items
    kErrBinNotEighth = 119,  // a picture area whose width or height is not a multiple of 8
    kErrPicture = 120,
    kErrUnpack = 121,
};

// "errCode" values of result documents.
constexpr int kAckStatusBase = 64;              // a device status s is reported as s + 64
constexpr int kAckNoElement = 65;               // the device returned no element
constexpr int kAckChecksumErr = kAckStatusBase + 2;  // the device found a checksum error; the frame is resent
constexpr int kAckRejected = 110;               // an element the decoder does not accept
constexpr int kAckNothing = 111;                // nothing to decode

}  // namespace sd
