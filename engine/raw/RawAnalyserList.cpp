#include "engine/raw/RawAnalyserList.h"

#include "engine/raw/FileBMPAnalyser.h"
#include "engine/raw/FileFurtherAnalyser.h"
#include "engine/raw/FileGIFAnalyser.h"
#include "engine/raw/FileICOAnalyser.h"
#include "engine/raw/FileJPGAnalyser.h"
#include "engine/raw/FilePNGAnalyser.h"
#include "engine/raw/FileTIFAnalyser.h"
#include "engine/raw/FilePendingAnalyser.h"

namespace {

enum class Kind { kBMP, kGIF, kICO, kJPG, kPNG, kTIF, kFurther, kPending };

struct Row {
    Kind kind;
    int typeId;
    const char* typeName;
};

// The analyser list. "Further" rows are the types whose header tests reject every sector;
// "pending" rows stand for analysers not written yet. Two rows share id 27, and the
// Matroska analyser appears twice: the second copy never answers first.
const Row kRows[] = {
    {Kind::kFurther, 82, ".DAT"},  // FileDATAnalyser
    {Kind::kPending, 1, "3GP"},    // File3GPAnalyser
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
    {Kind::kPending, 24, "FLV"},   // FileFLVAnalyser
    {Kind::kGIF, 25, "GIF"},       // FileGIFAnalyser
    {Kind::kFurther, 26, "GZ"},    // FileGZAnalyser
    {Kind::kFurther, 27, "HTML"},  // FileHTMAnalyser
    {Kind::kICO, 28, "ICO"},       // FileICOAnalyser
    {Kind::kJPG, 29, "JPG"},       // FileJPGAnalyser
    {Kind::kFurther, 19, "DOC"},   // FileLowDocAnalyser
    {Kind::kFurther, 31, "LZH"},   // FileLZHAnalyser
    {Kind::kFurther, 34, "MDB"},   // FileMDBAnalyser
    {Kind::kPending, 33, "MID"},   // FileMIDAnalyser
    {Kind::kFurther, 35, "MNY"},   // FileMNYAnalyser
    {Kind::kPending, 37, "MOV"},   // FileMOVAnalyser
    {Kind::kPending, 38, "MP3"},   // FileMP3Analyser
    {Kind::kPending, 39, "MP4"},   // FileMP4Analyser
    {Kind::kFurther, 42, "OLE"},   // FileOLEAnalyser
    {Kind::kFurther, 43, "ONE"},   // FileONEAnalyser
    {Kind::kPending, 40, "OGG"},   // FileOGGAnalyser
    {Kind::kFurther, 44, "PDF"},   // FilePDFAnalyser
    {Kind::kPNG, 45, "PNG"},       // FilePNGAnalyser
    {Kind::kFurther, 48, "PSD"},   // FilePSDAnalyser
    {Kind::kFurther, 49, "PSP"},   // FilePSPAnalyser
    {Kind::kFurther, 50, "PST"},   // FilePSTAnalyser
    {Kind::kFurther, 52, "RAR"},   // FileRARAnalyser
    {Kind::kFurther, 53, "RIFF"},  // FileRIFFAnalyser
    {Kind::kFurther, 54, "RTF"},   // FileRTFAnalyser
    {Kind::kFurther, 56, "SWF"},   // FileSWFAnalyser
    {Kind::kFurther, 57, "TAR"},   // FileTARAnalyser
    {Kind::kTIF, 58, "TIF"},       // FileTIFAnalyser
    {Kind::kFurther, 27, "UTML"},  // FileUnicodeHTMAnalyser
    {Kind::kFurther, 63, "WMF"},   // FileWMFAnalyser
    {Kind::kPending, 74, "MKV"},   // FileWMVAnalyser
    {Kind::kFurther, 61, "WPD"},   // FileWPDAnalyser
    {Kind::kFurther, 65, "ZIP"},   // FileZIPAnalyser
    {Kind::kPending, 74, "MKV"},   // FileWMVAnalyser, second copy
};

std::unique_ptr<IRawFileAnalyser> Make(const Row& row) {
    switch (row.kind) {
    case Kind::kBMP: return std::make_unique<FileBMPAnalyser>();
    case Kind::kGIF: return std::make_unique<FileGIFAnalyser>();
    case Kind::kICO: return std::make_unique<FileICOAnalyser>();
    case Kind::kJPG: return std::make_unique<FileJPGAnalyser>();
    case Kind::kPNG: return std::make_unique<FilePNGAnalyser>();
    case Kind::kTIF: return std::make_unique<FileTIFAnalyser>();
    case Kind::kFurther: return std::make_unique<FileFurtherAnalyser>(row.typeId, row.typeName);
    case Kind::kPending: return std::make_unique<FilePendingAnalyser>(row.typeId, row.typeName);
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
