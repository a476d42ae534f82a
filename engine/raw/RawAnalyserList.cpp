#include "engine/raw/RawAnalyserList.h"

#include "engine/raw/FileBMPAnalyser.h"
#include "engine/raw/FileBoxAnalysers.h"
#include "engine/raw/FileFLVAnalyser.h"
#include "engine/raw/FileFurtherAnalyser.h"
#include "engine/raw/FileGIFAnalyser.h"
#include "engine/raw/FileHEIFAnalyser.h"
#include "engine/raw/FileICOAnalyser.h"
#include "engine/raw/FileJPGAnalyser.h"
#include "engine/raw/FileJXLAnalyser.h"
#include "engine/raw/FileMIDAnalyser.h"
#include "engine/raw/FileMP3Analyser.h"
#include "engine/raw/FileOGGAnalyser.h"
#include "engine/raw/FilePNGAnalyser.h"
#include "engine/raw/FileRIFFAnalyser.h"
#include "engine/raw/FileTIFAnalyser.h"
#include "engine/raw/FileWMVAnalyser.h"

namespace {

enum class Kind { k3GP, kBMP, kFLV, kGIF, kHEIF, kICO, kJPG, kJXL, kMID, kMOV, kMP3, kMP4, kOGG, kPNG, kRIFF, kTIF, kWMV, kFurther };

struct Row {
    Kind kind;
    int typeId;
    const char* typeName;
};

// The analyser list. "Further" rows are the types whose header tests reject every sector.
// Two rows share id 27, and the
// Matroska analyser appears twice: the second copy never answers first. The pictures of the
// ISO base media family come before its videos, so that their brands decide.
const Row kRows[] = {
    {Kind::kFurther, 82, ".DAT"},  // FileDATAnalyser
    {Kind::kHEIF, 86, "HEIF"},     // FileHEIFAnalyser: HEIC, HEIF, AVIF, CR3, JPEG XL container
    {Kind::k3GP, 1, "3GP"},        // File3GPAnalyser
    {Kind::kFurther, 5, "ASF"},    // FileASFAnalyser
    {Kind::kFurther, 6, "NULL"},   // FileAUAnalyser
    {Kind::kBMP, 8, "BMP"},        // FileBMPAnalyser
    {Kind::kFurther, 9, "CAB"},    // FileCABAnalyser
    {Kind::kFurther, 11, "CHM"},   // FileCHMAnalyser
    {Kind::kFurther, 14, "CPT"},   // FileCPTAnalyser
    {Kind::kFurther, 15, "CRW"},   // FileCRWAnalyser
    {Kind::kFurther, 18, "DBX"},   // FileDBXAnalyser
    {Kind::kFurther, 20, "DWG"},   // FileDWGAnalyser
    {Kind::kFurther, 21, "DXF"},   // FileDXFAnalyser
    {Kind::kFurther, 22, "EMF"},   // FileEMFAnalyser
    {Kind::kFurther, 23, "EPS"},   // FileEPSAnalyser
    {Kind::kFLV, 24, "FLV"},       // FileFLVAnalyser
    {Kind::kGIF, 25, "GIF"},       // FileGIFAnalyser
    {Kind::kFurther, 26, "GZ"},    // FileGZAnalyser
    {Kind::kFurther, 27, "HTML"},  // FileHTMAnalyser
    {Kind::kICO, 28, "ICO"},       // FileICOAnalyser
    {Kind::kJPG, 29, "JPG"},       // FileJPGAnalyser
    {Kind::kFurther, 19, "DOC"},   // FileLowDocAnalyser
    {Kind::kFurther, 31, "LZH"},   // FileLZHAnalyser
    {Kind::kFurther, 34, "MDB"},   // FileMDBAnalyser
    {Kind::kMID, 33, "MID"},       // FileMIDAnalyser
    {Kind::kFurther, 35, "MNY"},   // FileMNYAnalyser
    {Kind::kMOV, 37, "MOV"},       // FileMOVAnalyser
    {Kind::kMP3, 38, "MP3"},       // FileMP3Analyser
    {Kind::kMP4, 39, "MP4"},       // FileMP4Analyser
    {Kind::kFurther, 42, "OLE"},   // FileOLEAnalyser
    {Kind::kFurther, 43, "ONE"},   // FileONEAnalyser
    {Kind::kOGG, 40, "OGG"},       // FileOGGAnalyser
    {Kind::kFurther, 44, "PDF"},   // FilePDFAnalyser
    {Kind::kPNG, 45, "PNG"},       // FilePNGAnalyser
    {Kind::kFurther, 48, "PSD"},   // FilePSDAnalyser
    {Kind::kFurther, 49, "PSP"},   // FilePSPAnalyser
    {Kind::kFurther, 50, "PST"},   // FilePSTAnalyser
    {Kind::kFurther, 52, "RAR"},   // FileRARAnalyser
    {Kind::kRIFF, 53, "RIFF"},     // FileRIFFAnalyser
    {Kind::kFurther, 54, "RTF"},   // FileRTFAnalyser
    {Kind::kFurther, 56, "SWF"},   // FileSWFAnalyser
    {Kind::kFurther, 57, "TAR"},   // FileTARAnalyser
    {Kind::kTIF, 58, "TIF"},       // FileTIFAnalyser
    {Kind::kFurther, 27, "UTML"},  // FileUnicodeHTMAnalyser
    {Kind::kFurther, 63, "WMF"},   // FileWMFAnalyser
    {Kind::kWMV, 74, "MKV"},       // FileWMVAnalyser
    {Kind::kFurther, 61, "WPD"},   // FileWPDAnalyser
    {Kind::kFurther, 65, "ZIP"},   // FileZIPAnalyser
    {Kind::kWMV, 74, "MKV"},       // FileWMVAnalyser, second copy
    {Kind::kJXL, 89, "JXL"},       // FileJXLAnalyser
};

std::unique_ptr<IRawFileAnalyser> Make(const Row& row) {
    switch (row.kind) {
    case Kind::k3GP: return std::make_unique<File3GPAnalyser>();
    case Kind::kBMP: return std::make_unique<FileBMPAnalyser>();
    case Kind::kFLV: return std::make_unique<FileFLVAnalyser>();
    case Kind::kGIF: return std::make_unique<FileGIFAnalyser>();
    case Kind::kHEIF: return std::make_unique<FileHEIFAnalyser>();
    case Kind::kICO: return std::make_unique<FileICOAnalyser>();
    case Kind::kJPG: return std::make_unique<FileJPGAnalyser>();
    case Kind::kJXL: return std::make_unique<FileJXLAnalyser>();
    case Kind::kMID: return std::make_unique<FileMIDAnalyser>();
    case Kind::kMOV: return std::make_unique<FileMOVAnalyser>();
    case Kind::kMP3: return std::make_unique<FileMP3Analyser>();
    case Kind::kMP4: return std::make_unique<FileMP4Analyser>();
    case Kind::kOGG: return std::make_unique<FileOGGAnalyser>();
    case Kind::kPNG: return std::make_unique<FilePNGAnalyser>();
    case Kind::kRIFF: return std::make_unique<FileRIFFAnalyser>();
    case Kind::kTIF: return std::make_unique<FileTIFAnalyser>();
    case Kind::kWMV: return std::make_unique<FileWMVAnalyser>();
    case Kind::kFurther: return std::make_unique<FileFurtherAnalyser>(row.typeId, row.typeName);
    }
    return nullptr;
}

struct AnalyserList {
    AnalyserList() : owned(BuildAnalyserList()) {
        for (const auto& a : owned) list.push_back(a.get());
    }
    std::vector<std::unique_ptr<IRawFileAnalyser>> owned;
    std::vector<IRawFileAnalyser*> list;
};

}  // namespace

std::vector<std::unique_ptr<IRawFileAnalyser>> BuildAnalyserList() {
    std::vector<std::unique_ptr<IRawFileAnalyser>> analysers;
    for (const Row& row : kRows) analysers.push_back(Make(row));
    return analysers;
}

const std::vector<IRawFileAnalyser*>& GetAnalyserList() {
    static const AnalyserList analysers;
    return analysers.list;
}
