#pragma once
#include <cstdint>

class CJxlBitReader;

// The entropy-coded parts of a JPEG XL codestream that lie before the sections: the ICC
// profile after the headers and the order of a frame's sections. Their length in bits is
// only known once they are decoded, so they are decoded here, symbol by symbol, and the
// symbols dropped. Nothing of the image is decoded.
class CJxlEntropyDecoder {
public:
    // Decodes the ICC profile at the reader's position; false when it is not valid.
    static bool SkipIcc(CJxlBitReader& br);
    // Decodes the order of `sections` sections; false when it is not a valid order.
    static bool SkipPermutation(CJxlBitReader& br, uint32_t sections);
};
