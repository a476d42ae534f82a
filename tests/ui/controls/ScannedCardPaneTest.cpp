// The file pane over a real scan of a memory card: the folders and photos the FAT tree
// found (deleted ones included) and the carved photos, their thumbnails made from the card's
// bytes by the pane's worker and compared pixel by pixel with the photos themselves, a kept
// copy used again, and a stress of fills, resets, switches and destruction while the worker
// reads from a slow device, after which no temporary file is left.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cstring>
#include <functional>
#include <random>

#include "PaneTestSupport.h"
#include "ScannedCardTestSupport.h"
#include "ui/UiTestSupport.h"
#include "disk/CDataBase.h"
#include "disk/DiskImageFiles.h"
#include "engine/model/NodeTree.h"
#include "platform/DiskCatalog.h"
#include "platform/LinuxDisk.h"
#include "support/FaultyImageDrive.h"
#include "support/GatedDevice.h"
#include "ui/controls/CFileNodeList.h"
#include "ui/controls/CListCtrlPlus.h"
#include "ui/controls/CTempPathNameSignle.h"
#include "ui/controls/CThumbnailWorker.h"
#include "ui/controls/CThumbnailsCtrl.h"

using namespace panetest;

namespace {

std::string Photo(const std::string& name) { return CardFixture("photos/" + name); }

// The files in the private temporary folder, "" when there are none.
std::string LeftInTemporaryFolder() {
    const QString folder = QString::fromStdString(CTempPathNameSignle::GetInstance().Folder());
    if (folder.isEmpty()) return "";
    QStringList left;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) left << it.next();
    return left.join(",").toStdString();
}

int CountMatches(CThumbnailsCtrl*, const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return -1;
    int same = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) same += a.pixel(x, y) == b.pixel(x, y);
    return same;
}

class ScannedCardPaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GT(card.device.GetSectorCount(), 0u);
        CDataBase::GetInstance()->m_bThumbnailView = 0;
        root = card.BuildResult();
        pane = std::make_unique<CFileNodeList>();
        pane->SetSourceDevice(Unowned(&card.device));
        pane->resize(720, 520);
        pane->show();
    }
    void TearDown() override {
        if (pane) pane->ReleaseTree();
        pane.reset();
        // A stopped worker may still read the card.
        CThumbnailWorker::JoinStoppedWorkers();
        DeleteTreeWithTempFiles(root);
    }

    bool AllThumbnailsDone() {
        for (int row = 0; row < pane->RowCount(); ++row) {
            if (!pane->ThumbnailDone(pane->NodeAt(row))) return false;
        }
        return true;
    }

    QImage ThumbnailOf(const std::string& name) {
        const QPixmap* pixmap = pane->ThumbnailFor(FindNamed(root, name));
        return pixmap != nullptr ? pixmap->toImage().convertToFormat(QImage::Format_ARGB32) : QImage();
    }

    ScannedCard card;
    CRootNode* root = nullptr;
    std::unique_ptr<CFileNodeList> pane;
};

TEST_F(ScannedCardPaneTest, FoldersOfTheCardListTheirPhotosDeletedOnesIncluded) {
    CNode* camera = FindNamed(root, "100CAMERA");
    ASSERT_NE(camera, nullptr);
    pane->ShowFolderOf(root, camera, 1);
    std::vector<std::string> names;
    for (int row = 0; row < pane->RowCount(); ++row) names.push_back(pane->NodeAt(row)->GetRecord()->GetName());
    ASSERT_EQ(names.size(), 4u) << ::testing::PrintToString(names);
    EXPECT_EQ(names[1], "IMG_0001.JPG");
    CNode* gone = FindNamed(camera, names[0]);
    EXPECT_NE(gone->GetRecord()->GetStatusFlags() & iFileInformation::kStatusDeleted, 0);
    EXPECT_EQ(pane->NodeAt(1)->GetRecord()->GetSize(), QFileInfo(QString::fromStdString(Photo("baseline.jpg"))).size());
    QApplication::processEvents();
    SaveScreenshot(*pane, "file_pane_card_list");

    // The carved photos: one folder per type under "All RAW Files".
    CNode* carved = FindNamed(root, "All RAW Files");
    ASSERT_NE(carved, nullptr);
    int jpegs = 0;
    for (CNode* folder = carved->GetFirstChild(); folder != nullptr; folder = folder->GetNextSibling()) {
        for (CNode* file = folder->GetFirstChild(); file != nullptr; file = file->GetNextSibling()) {
            const std::string name = file->GetRecord()->GetName();
            jpegs += name.size() > 4 && name.substr(name.size() - 4) == ".JPG";
        }
    }
    EXPECT_GE(jpegs, 4);  // the three photos and the deleted one
}

TEST_F(ScannedCardPaneTest, ThumbnailsAreMadeFromTheCardsBytesAndMatchThePhotos) {
    struct Case {
        std::string folder;
        std::vector<std::pair<std::string, std::string>> photos;
    };
    const std::vector<Case> cases = {
        {"100CAMERA",
         {{"IMG_0001.JPG", "baseline.jpg"}, {"IMG_0002.JPG", "progressive.jpg"}, {"IMG_0003.JPG", "rotated.jpg"}}},
        {"101CAMERA", {{"PICTURE.PNG", "picture.png"}, {"ANIM.GIF", "animation.gif"}, {"BITMAP.BMP", "bitmap.bmp"}}},
        {"MISC", {{"SMALL.PNG", "small.png"}, {"WIDE.PNG", "wide.png"}}},
    };
    pane->ShowThumbnailView();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        pane->ShowFolderOf(root, FindNamed(root, c.folder), 1);
        // Rows sorted while their thumbnails are being made still get them.
        pane->ListView()->SortByColumn(CListCtrlPlus::kSortSize);
        ASSERT_TRUE(PumpUntil([&] { return AllThumbnailsDone(); }));
        for (const auto& [name, photo] : c.photos) {
            SCOPED_TRACE(name);
            const QImage made = ThumbnailOf(name);
            const QImage direct = CThumbnailWorker::LoadThumbnailImage(QString::fromStdString(Photo(photo)))
                                      .convertToFormat(QImage::Format_ARGB32);
            ASSERT_FALSE(made.isNull());
            EXPECT_EQ(CountMatches(nullptr, made, direct), made.width() * made.height());
        }
        if (c.folder == "101CAMERA") SaveScreenshot(*pane, "file_pane_thumbnails");
    }
    // The deleted photo's clusters still hold it.
    pane->ShowFolderOf(root, FindNamed(root, "100CAMERA"), 1);
    ASSERT_TRUE(PumpUntil([&] { return AllThumbnailsDone(); }));
    CNode* camera = FindNamed(root, "100CAMERA");
    for (CNode* file = camera->GetFirstChild(); file != nullptr; file = file->GetNextSibling()) {
        if ((file->GetRecord()->GetStatusFlags() & iFileInformation::kStatusDeleted) == 0) continue;
        const QPixmap* pixmap = pane->ThumbnailFor(file);
        ASSERT_NE(pixmap, nullptr);
        EXPECT_EQ(pixmap->size(), QSize(80, 60));
    }
    // The carved photos get thumbnails too, all but the TIFF, which is not a format the
    // thumbnails read: it shows its type icon. The carved icon is the fixture's icon.
    for (CNode* folder = FindNamed(root, "All RAW Files")->GetFirstChild(); folder != nullptr;
         folder = folder->GetNextSibling()) {
        const std::string name = folder->GetRecord()->GetName();
        SCOPED_TRACE(name);
        pane->ShowFolderOf(root, folder, 2);
        ASSERT_TRUE(PumpUntil([&] { return AllThumbnailsDone(); }));
        const bool tiff = name.rfind("TIF", 0) == 0;
        for (int row = 0; row < pane->RowCount(); ++row) {
            EXPECT_EQ(pane->ThumbnailFor(pane->NodeAt(row)) == nullptr, tiff) << row;
        }
        if (name.rfind("JPG", 0) == 0) SaveScreenshot(*pane, "file_pane_carved_thumbnails");
        if (name.rfind("ICO", 0) == 0) {
            const QImage direct = CThumbnailWorker::LoadThumbnailImage(QString::fromStdString(Photo("icon.ico")))
                                      .convertToFormat(QImage::Format_ARGB32);
            const QImage made = pane->ThumbnailFor(pane->NodeAt(0))->toImage().convertToFormat(QImage::Format_ARGB32);
            EXPECT_EQ(CountMatches(nullptr, made, direct), 64 * 64);
        }
    }
    // Small copies are deleted once decoded.
    EXPECT_EQ(LeftInTemporaryFolder(), "");
}

// A folder of more photos than the pane shows at once, in panes that show fewer and more cells
// than rows wait in the worker's queue: every cell on screen gets its thumbnail without a
// scroll, the first ones on screen too.
TEST_F(ScannedCardPaneTest, EveryCellOnScreenGetsItsThumbnailWithoutAScroll) {
    std::vector<std::string> names;
    for (int i = 1; i <= 150; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "IMG_%04d.JPG", i);
        names.push_back(name);
    }
    const PhotoFolderOfTheCard holiday = MakePhotoFolderOfTheCard("Holiday 2019", names);
    ASSERT_NE(holiday.folder, nullptr);
    struct Case {
        QSize size;
        bool moreThanTheQueue;
    };
    for (const Case& c : {Case{{720, 520}, false}, Case{{1100, 900}, true}, Case{{1280, 1024}, true}}) {
        SCOPED_TRACE(c.size.width());
        pane->resize(c.size);
        pane->ShowThumbnailView();
        pane->ShowFolderOf(holiday.root, holiday.folder, 1);
        QApplication::processEvents();
        const std::vector<int> shown = RowsOnScreen(*pane);
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.size() > CThumbnailWorker::kMaxQueued, c.moreThanTheQueue) << shown.size();
        EXPECT_TRUE(PumpUntil([&] { return WithoutThumbnail(*pane, shown).empty(); }))
            << "no thumbnail: " << ::testing::PrintToString(WithoutThumbnail(*pane, shown));
        EXPECT_EQ(RowsOnScreen(*pane), shown);  // nothing scrolled
    }
    pane->ReleaseTree();
    DeleteTreeWithTempFiles(holiday.root);
}

// The card in a reader that can be pulled out: once it stopped responding it answers nothing
// until it is found again, which it is only when it is back, as the disk device does.
class PulledCard : public IDevice {
public:
    explicit PulledCard(IDevice& card) : card_(card) {}
    bool ReadSectors(void* buffer, uint64_t s, uint64_t n, int bps) override {
        return ReadSectorsReporting(buffer, s, n, bps).Complete();
    }
    SectorReadReport ReadSectorsReporting(void* buffer, uint64_t s, uint64_t n, int bps) override {
        if (out) stopped = true;
        if (!stopped) return card_.ReadSectorsReporting(buffer, s, n, bps);
        std::memset(buffer, 0, size_t(n) * size_t(bps));
        SectorReadReport report;
        report.stopped = true;
        return report;
    }
    uint64_t GetSectorCount() override { return card_.GetSectorCount(); }
    bool ReadsConcurrently() override { return true; }
    bool Open() override { return true; }
    bool Close() override { return true; }
    bool HasStoppedResponding() override { return stopped; }
    void RetryReads() override { stopped = false; }
    bool Reconnect() override {
        ++searches;
        if (out) return !(stopped = true);
        RetryReads();
        return true;
    }

    std::atomic<bool> out{false};
    std::atomic<bool> stopped{false};
    std::atomic<int> searches{0};  // the times the card was looked for

private:
    IDevice& card_;
};

// A card pulled out is looked for once for a folder shown, not for every photo of it; once it
// is back, the thumbnails shown anew get made from it: another folder's, or the same folder's
// with the thumbnail view shown again.
TEST_F(ScannedCardPaneTest, ThumbnailsShownAnewAfterTheCardIsBackAreMade) {
    struct Case {
        const char* how;
        const char* folder;  // the folder whose thumbnails show once the card is back
        std::function<void()> showAgain;
    };
    const Case cases[] = {
        {"another folder shown", "101CAMERA",
         [&] { pane->ShowFolderOf(root, FindNamed(root, "101CAMERA"), 1); }},
        {"the thumbnail view shown again", "100CAMERA",
         [&] {
             pane->ShowListView();
             pane->ShowThumbnailView();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        pane->ResetView();  // nothing left to make of the last case
        pane->ShowThumbnailView();
        PulledCard reader(card.device);
        reader.out = true;
        pane->SetSourceDevice(Unowned(&reader));
        pane->ShowFolderOf(root, FindNamed(root, "100CAMERA"), 1);
        ASSERT_TRUE(PumpUntil([&] { return AllThumbnailsDone(); }));
        ASSERT_GT(pane->RowCount(), 1);
        for (int row = 0; row < pane->RowCount(); ++row)
            EXPECT_EQ(pane->ThumbnailFor(pane->NodeAt(row)), nullptr) << row;
        EXPECT_EQ(reader.searches.load(), 1);

        reader.out = false;  // back in the reader: the thumbnails shown anew look for it again
        c.showAgain();
        ASSERT_TRUE(PumpUntil([&] { return AllThumbnailsDone(); }));
        ASSERT_GT(pane->RowCount(), 1);
        EXPECT_EQ(pane->NodeAt(0)->GetParent(), FindNamed(root, c.folder));
        for (int row = 0; row < pane->RowCount(); ++row)
            EXPECT_NE(pane->ThumbnailFor(pane->NodeAt(row)), nullptr) << row;
        EXPECT_FALSE(reader.stopped);
        pane->SetSourceDevice(Unowned(&card.device));  // the reader goes before the pane
    }
}

std::vector<uint8_t> ReadPhoto(const std::string& name) {
    std::ifstream in(Photo(name), std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A photo of the card, found where the card holds it, and what another card holds there.
struct SwappedPhoto {
    std::string name;
    std::string photo;  // the card's, from where it begins on the card
    std::string other;  // the other card's, in its place
    uint64_t size;      // 0: the photo's own
    uint64_t Size() const { return size != 0 ? size : ReadPhoto(photo).size(); }
};

// The photos every swap below shows, of each format the thumbnails read.
const std::vector<SwappedPhoto> kSwappedPhotos = {
    {"IMG_0001.JPG", "baseline.jpg", "rotated.jpg", 0},
    {"PICTURE.PNG", "picture.png", "small.png", 0},
    // Read on past the photo, so that its copy is kept for reuse.
    {"LARGE.JPG", "progressive.jpg", "rotated.jpg", CThumbnailWorker::kKeepCopyBytes + 1024 * 1024},
};

// Another card of the card's size: its sector 0 is the card's (camera cards' look alike), its
// other bytes are another's, and where the card holds `photos` it holds their other photos.
// `sectors` gets where each photo begins.
void MakeAnotherCard(const std::vector<uint8_t>& card, const std::vector<SwappedPhoto>& photos,
                     std::vector<uint8_t>& other, std::vector<uint64_t>& sectors) {
    other = card;
    for (size_t i = 512; i < other.size(); ++i) other[i] ^= 0x5A;
    sectors.clear();
    for (const SwappedPhoto& c : photos) {
        const std::vector<uint8_t> photo = ReadPhoto(c.photo);
        const std::vector<uint8_t> its = ReadPhoto(c.other);
        ASSERT_FALSE(photo.empty());
        const auto at = std::search(card.begin(), card.end(), photo.begin(), photo.end());
        ASSERT_NE(at, card.end()) << c.photo;
        const uint64_t offset = uint64_t(at - card.begin());
        ASSERT_EQ(offset % 512, 0u);
        ASSERT_LE(offset + c.Size(), card.size());
        ASSERT_LE(its.size(), c.Size());
        std::copy(its.begin(), its.end(), other.begin() + std::ptrdiff_t(offset));
        sectors.push_back(offset / 512);
    }
}

// Reads the whole drive, as the scan did before the user paused it.
void ReadWhole(IDevice& drive) {
    std::vector<uint8_t> block(1000 * 512);
    const uint64_t sectors = drive.GetSectorCount();
    for (uint64_t s = 0; s < sectors; s += 1000)
        ASSERT_TRUE(ReadSectorsOrZero(drive, block.data(), s, std::min<uint64_t>(1000, sectors - s), 512));
}

// True when `made` shows the thumbnail of the fixture photo `photo`, pixel for pixel.
bool ShowsPhoto(const QPixmap* made, const std::string& photo) {
    if (made == nullptr) return false;
    const QImage shown = made->toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage direct = CThumbnailWorker::LoadThumbnailImage(QString::fromStdString(Photo(photo)))
                              .convertToFormat(QImage::Format_ARGB32);
    return !direct.isNull() && CountMatches(nullptr, shown, direct) == direct.width() * direct.height();
}

// The card opened as the program opens a disk, from a card reader, and paused by the user after
// the scan read it whole. Another card of its size is put in the reader meanwhile, which the
// handle the pane reads through reads now: its sector 0 is the card's (camera cards' look
// alike), its other bytes are another's, and where the card holds its photos it holds other
// photos. None of them is shown for the card's, and no copy of a large one is kept; with the
// card back and the scan resumed, the card's own thumbnails show.
TEST_F(ScannedCardPaneTest, AnotherCardPutInTheReaderDuringAPauseGivesNoThumbnails) {
    const std::vector<SwappedPhoto>& cases = kSwappedPhotos;
    const std::vector<uint8_t> cardBytes = LoadCardImage();
    std::vector<uint8_t> otherBytes;
    std::vector<uint64_t> sectors;
    ASSERT_NO_FATAL_FAILURE(MakeAnotherCard(cardBytes, cases, otherBytes, sectors));
    CRootNode* swapped = MakeResultRoot();
    swapped->SetPosition(0, 1);
    CNode* folder = AddFatFolder(swapped, "SWAPPED");
    std::vector<CNode*> nodes;
    for (size_t i = 0; i < cases.size(); ++i)
        nodes.push_back(AddCarvedRun(folder, cases[i].name.c_str(), sectors[i], cases[i].Size()));
    const TemporaryImageFile image(cardBytes);
    ASSERT_FALSE(image.Path().empty());
    FaultyImageDrive reader(image.Path());
    ASSERT_TRUE(reader.Opened());
    ASSERT_NO_FATAL_FAILURE(ReadWhole(reader.device));
    reader.device.SetPaused(true);  // as the scan machine leaves it at the user's pause
    pane->SetSourceDevice(Unowned(&reader.device));
    pane->ShowThumbnailView();

    PutCard(image.Path(), otherBytes);
    pane->ShowFolderOf(swapped, folder, 1);
    ASSERT_TRUE(PumpUntil([&] { return AllThumbnailsDone(); }));
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(pane->ThumbnailFor(nodes[i]), nullptr) << cases[i].name;
    EXPECT_EQ(CThumbnailWorker::KeptCopyOf(nodes.back()), "");
    EXPECT_EQ(LeftInTemporaryFolder(), "");

    PutCard(image.Path(), cardBytes);
    reader.device.SetPaused(false);  // resumed
    pane->ShowFolderOf(swapped, folder, 1);
    ASSERT_TRUE(PumpUntil([&] { return AllThumbnailsDone(); }));
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_TRUE(ShowsPhoto(pane->ThumbnailFor(nodes[i]), cases[i].photo)) << cases[i].name;
    const std::string kept = CThumbnailWorker::KeptCopyOf(nodes.back());
    EXPECT_NE(kept, "");
    EXPECT_EQ(LeftInTemporaryFolder(), kept);
    pane->ReleaseTree();
    pane->SetSourceDevice(Unowned(&card.device));  // the reader goes before the pane
    DeleteTreeWithTempFiles(swapped);
}

// The device the pane reads the card through, which puts another card in the reader just
// before the first read of sector `swapAt`, as a user who swaps cards while a photo is being
// copied does. Everything else goes to the card's drive.
class SwapsCardsAtARead : public IDevice {
public:
    SwapsCardsAtARead(IDevice& drive, std::function<void()> swap) : drive_(drive), swap_(std::move(swap)) {}
    bool ReadSectors(void* buffer, uint64_t s, uint64_t n, int bps) override {
        return ReadSectorsReporting(buffer, s, n, bps).Complete();
    }
    SectorReadReport ReadSectorsReporting(void* buffer, uint64_t s, uint64_t n, int bps) override {
        const uint64_t at = swapAt.load();
        if (s <= at && at - s < n) Swap();
        return drive_.ReadSectorsReporting(buffer, s, n, bps);
    }
    // Swaps the cards, once.
    void Swap() {
        if (!swapped.exchange(true)) swap_();
    }
    uint64_t GetSectorCount() override { return drive_.GetSectorCount(); }
    bool ReadsConcurrently() override { return drive_.ReadsConcurrently(); }
    bool Open() override { return true; }
    bool Close() override { return true; }
    bool HasStoppedResponding() override { return drive_.HasStoppedResponding(); }
    void RetryReads() override { drive_.RetryReads(); }
    bool Reconnect() override { return drive_.Reconnect(); }
    bool ConfirmDisk() override { return drive_.ConfirmDisk(); }

    std::atomic<uint64_t> swapAt{~uint64_t(0)};  // none
    std::atomic<bool> swapped{false};

private:
    IDevice& drive_;
    std::function<void()> swap_;
};

// The card in a card reader, paused by the user after the scan read it whole, and its
// thumbnails shown in that pause (the disk confirmed as the card). Then, in the same pause,
// another card of its size goes into the reader, and the machine lists it in the card's place:
// before a folder is shown, as the large photo's copy begins, or once the photo's own bytes of
// it are copied. No thumbnail shows the other card's bytes and no copy of it is kept; with the
// card put back in the same pause its own thumbnails show, and after Resume the copy kept, and
// shown, is the card's.
TEST_F(ScannedCardPaneTest, AnotherCardPutInAfterTheCardWasConfirmedInThePauseGivesNoThumbnails) {
    const std::vector<SwappedPhoto>& photos = kSwappedPhotos;
    const std::vector<uint8_t> cardBytes = LoadCardImage();
    std::vector<uint8_t> otherBytes;
    std::vector<uint64_t> sectors;
    ASSERT_NO_FATAL_FAILURE(MakeAnotherCard(cardBytes, photos, otherBytes, sectors));
    const TemporaryImageFile image(cardBytes);
    const TemporaryImageFile otherImage(otherBytes);
    ASSERT_FALSE(image.Path().empty());
    ASSERT_FALSE(otherImage.Path().empty());
    const uint64_t largeSector = sectors.back();
    const auto largeBegins = cardBytes.begin() + std::ptrdiff_t(largeSector * 512);
    const std::string largeBytes(largeBegins, largeBegins + std::ptrdiff_t(photos.back().Size()));

    struct Case {
        const char* when;
        uint64_t swapAt;  // the first sector whose read swaps the cards; 0: before the folder is shown
    };
    const Case cases[] = {
        {"before the folder is shown", 0},
        {"as the large photo's copy begins", largeSector},
        {"once the large photo's own bytes are copied", largeSector + 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        // The folder shown with the card in holds the small photos; the folder shown after the
        // swap holds every photo, the large one's copy not made yet.
        CRootNode* result = MakeResultRoot();
        result->SetPosition(0, 1);
        CNode* shown = AddFatFolder(result, "SHOWN");
        CNode* swapped = AddFatFolder(result, "SWAPPED");
        std::vector<CNode*> nodes;
        for (size_t i = 0; i < photos.size(); ++i) {
            if (photos[i].size == 0) AddCarvedRun(shown, photos[i].name.c_str(), sectors[i], photos[i].Size());
            nodes.push_back(AddCarvedRun(swapped, photos[i].name.c_str(), sectors[i], photos[i].Size()));
        }
        CNode* large = nodes.back();
        // The names of the rows of `folder` that do not show the card's own photo.
        auto notTheCards = [&](CNode* folder) {
            std::string wrong;
            for (CNode* file = folder->GetFirstChild(); file != nullptr; file = file->GetNextSibling()) {
                const std::string name = file->GetRecord()->GetName();
                for (const SwappedPhoto& photo : photos)
                    if (photo.name == name && !ShowsPhoto(pane->ThumbnailFor(file), photo.photo)) wrong += name + " ";
            }
            return wrong;
        };
        auto keptIsTheCards = [&] {
            const std::string kept = CThumbnailWorker::KeptCopyOf(large);
            return !kept.empty() && Slurp(kept) == largeBytes && LeftInTemporaryFolder() == kept;
        };

        FaultyImageDrive reader(image.Path());
        ASSERT_TRUE(reader.Opened());
        ASSERT_NO_FATAL_FAILURE(ReadWhole(reader.device));
        reader.device.SetPaused(true);  // as the scan machine leaves it at the user's pause
        // Puts the card of `path` in the reader, which the machine then lists as its disk.
        auto putIn = [&](const std::string& path) {
            reader.Disk().PutIn(path == image.Path() ? nullptr : platform::LinuxDisk::Open(path));
            platform::DiskCatalog::ClearImages();
            platform::DiskCatalog::RegisterImage(path, 512);
        };
        SwapsCardsAtARead through(reader.device, [&] { putIn(otherImage.Path()); });
        pane->SetSourceDevice(Unowned(&through));
        pane->ShowThumbnailView();
        pane->ShowFolderOf(result, shown, 1);
        ASSERT_TRUE(PumpUntil([&] { return AllThumbnailsDone(); }));
        EXPECT_EQ(notTheCards(shown), "");

        if (c.swapAt == 0)
            through.Swap();
        else
            through.swapAt = c.swapAt;
        pane->ShowFolderOf(result, swapped, 1);
        ASSERT_TRUE(PumpUntil([&] { return AllThumbnailsDone(); }));
        EXPECT_TRUE(through.swapped);
        // A photo copied before the swap is the card's; none shows anything of the other card.
        for (size_t i = 0; i < photos.size(); ++i) {
            const QPixmap* made = pane->ThumbnailFor(nodes[i]);
            EXPECT_TRUE(made == nullptr || ShowsPhoto(made, photos[i].photo)) << photos[i].name;
        }
        EXPECT_EQ(pane->ThumbnailFor(large), nullptr);
        EXPECT_EQ(CThumbnailWorker::KeptCopyOf(large), "");
        EXPECT_EQ(LeftInTemporaryFolder(), "");

        putIn(image.Path());  // the card back, in the same pause
        pane->ShowFolderOf(result, swapped, 1);
        ASSERT_TRUE(PumpUntil([&] { return AllThumbnailsDone(); }));
        EXPECT_EQ(notTheCards(swapped), "");
        EXPECT_TRUE(keptIsTheCards());

        reader.device.SetPaused(false);  // resumed
        pane->ShowFolderOf(result, swapped, 1);
        ASSERT_TRUE(PumpUntil([&] { return AllThumbnailsDone(); }));
        EXPECT_EQ(notTheCards(swapped), "");
        EXPECT_TRUE(keptIsTheCards());

        pane->ReleaseTree();
        pane->SetSourceDevice(Unowned(&card.device));  // the reader goes before the pane
        DeleteTreeWithTempFiles(result);
    }
}

TEST_F(ScannedCardPaneTest, AKeptCopyIsUsedAgainEvenWhenItsFlagWasCleared) {
    CNode* photo = FindNamed(root, "IMG_0001.JPG");
    const std::string copy = CTempPathNameSignle::GetInstance().MakeTempFileName();
    ASSERT_FALSE(copy.empty());
    QFile::remove(QString::fromStdString(copy));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(Photo("baseline.jpg")), QString::fromStdString(copy)));
    photo->GetRecord()->SetTempFilePath(copy);
    photo->GetRecord()->SetTempFileKept(0);
    // No device: only the copy can give the thumbnail.
    pane->SetSourceDevice(nullptr);
    pane->ShowThumbnailView();
    pane->ShowFolderOf(root, photo->GetParent(), 1);
    ASSERT_TRUE(PumpUntil([&] { return AllThumbnailsDone(); }));
    EXPECT_NE(pane->ThumbnailFor(photo), nullptr);
    EXPECT_EQ(photo->GetRecord()->IsTempFileKept(), 1u);
    EXPECT_EQ(photo->GetRecord()->GetTempFilePath(), copy);
    EXPECT_EQ(pane->ThumbnailFor(FindNamed(root, "IMG_0002.JPG")), nullptr);
    // Freeing the tree deletes the copy its record names.
    pane->ReleaseTree();
    DeleteTreeWithTempFiles(root);
    root = nullptr;
    EXPECT_FALSE(QFile::exists(QString::fromStdString(copy)));
    CTempPathNameSignle::GetInstance().DeleteTempFile(copy);  // forget the name
}

TEST_F(ScannedCardPaneTest, TwoPanesShowingOneLargePhotoKeepOneCopyOfIt) {
    // A carved photo of 11 MiB: IMG_0001.JPG of the card read on with what follows it (a
    // JPEG ends at its end marker), so that its copy is kept for reuse.
    const std::vector<uint8_t> image = LoadCardImage();
    QFile photoFile(QString::fromStdString(Photo("baseline.jpg")));
    ASSERT_TRUE(photoFile.open(QIODevice::ReadOnly));
    const QByteArray read = photoFile.readAll();
    const std::vector<uint8_t> photo(read.begin(), read.end());
    const auto at = std::search(image.begin(), image.end(), photo.begin(), photo.end());
    ASSERT_NE(at, image.end());
    const uint64_t offset = uint64_t(at - image.begin());
    const uint64_t size = CThumbnailWorker::kKeepCopyBytes + 1024 * 1024;
    ASSERT_EQ(offset % 512, 0u);
    ASSERT_LE(offset + size, image.size());
    GatedDevice held(image, 512);
    held.gateSector = 0;  // every read waits until the gate opens
    CRootNode* large = MakeResultRoot();
    large->SetPosition(0, 1);
    CNode* folder = AddFatFolder(large, "LARGE");
    CNode* big = AddCarvedRun(folder, "BIG.JPG", offset / 512, size);

    // The Path and the Type pane both show it, and both workers take it before either has a
    // copy of it.
    std::unique_ptr<CFileNodeList> panes[2] = {std::make_unique<CFileNodeList>(), std::make_unique<CFileNodeList>()};
    for (auto& shown : panes) {
        shown->SetSourceDevice(Unowned(&held));
        shown->resize(400, 300);
        shown->show();
        shown->ShowThumbnailView();
        shown->ShowFolderOf(large, folder, 1);
    }
    ASSERT_TRUE(PumpUntil([&] { return held.waiting && panes[0]->Worker().IsBusy() && panes[1]->Worker().IsBusy(); },
                          std::chrono::seconds(10)));
    held.open = 1;
    ASSERT_TRUE(PumpUntil([&] { return panes[0]->ThumbnailDone(big) && panes[1]->ThumbnailDone(big); }));
    EXPECT_NE(panes[0]->ThumbnailFor(big), nullptr);
    EXPECT_NE(panes[1]->ThumbnailFor(big), nullptr);
    // One copy is kept, and it is the one the record names; the other is gone.
    const std::string kept = CThumbnailWorker::KeptCopyOf(big);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(kept))) << kept;
    EXPECT_EQ(LeftInTemporaryFolder(), kept);
    EXPECT_EQ(big->GetRecord()->IsTempFileKept(), 1u);
    for (auto& shown : panes) {
        shown->ReleaseTree();
        shown.reset();
    }
    CThumbnailWorker::JoinStoppedWorkers();
    DeleteTreeWithTempFiles(large);
    EXPECT_EQ(LeftInTemporaryFolder(), "");
}

TEST_F(ScannedCardPaneTest, ACopyThatCannotBeDecodedIsRemovedEvenWhenLargeEnoughToKeep) {
    // 11 MiB of the card from its middle, which holds no picture: copied, then not decoded.
    const uint64_t firstSector = 8192;
    ASSERT_LE((firstSector + 1) * 512 + CThumbnailWorker::kKeepCopyBytes + 1024 * 1024, card.device.GetSectorCount() * 512);
    CRootNode* large = MakeResultRoot();
    large->SetPosition(0, 1);
    CNode* folder = AddFatFolder(large, "LARGE");
    CNode* damaged = AddCarvedRun(folder, "DAMAGED.JPG", firstSector, CThumbnailWorker::kKeepCopyBytes + 1024 * 1024);
    pane->ShowThumbnailView();
    pane->ShowFolderOf(large, folder, 1);
    ASSERT_TRUE(PumpUntil([&] { return pane->ThumbnailDone(damaged); }));
    EXPECT_EQ(pane->ThumbnailFor(damaged), nullptr);
    EXPECT_EQ(CThumbnailWorker::KeptCopyOf(damaged), "");
    EXPECT_EQ(damaged->GetRecord()->IsTempFileKept(), 0u);
    EXPECT_EQ(LeftInTemporaryFolder(), "");
    pane->ReleaseTree();
    DeleteTreeWithTempFiles(large);
}

TEST_F(ScannedCardPaneTest, TheWorkerCopiesWithoutThePanesLockAndStopsWithoutWaitingForACopy) {
    // Every read of this device takes 300 ms: a photo takes seconds to copy.
    SlowDevice slow(card.device, std::chrono::milliseconds(300));
    pane->SetSourceDevice(Unowned(&slow));
    pane->ShowThumbnailView();
    pane->ShowFolderOf(root, FindNamed(root, "100CAMERA"), 1);
    ASSERT_TRUE(PumpUntil([&] { return pane->Worker().IsBusy(); }, std::chrono::seconds(5)));
    // The window goes on: the lock is free, and a fill, a switch and a reset do not wait
    // for the copy.
    auto started = std::chrono::steady_clock::now();
    { auto lock = pane->Worker().Lock(); }
    pane->ShowFolderOf(root, FindNamed(root, "101CAMERA"), 1);
    pane->ShowListView();
    pane->ShowThumbnailView();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(250));
    // The copy of a row no longer shown is cancelled at its next read; the pane lets go of
    // the tree at once after it.
    ASSERT_TRUE(PumpUntil([&] { return pane->Worker().IsBusy(); }, std::chrono::seconds(5)));
    started = std::chrono::steady_clock::now();
    pane->ReleaseTree();
    EXPECT_FALSE(pane->Worker().IsBusy());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1000));
    // Destroyed in the middle of a copy: stopped and cancelled without waiting, not killed;
    // the thread is joined once its read is back, and its copy is gone then.
    pane->ShowFolderOf(root, FindNamed(root, "MISC"), 1);
    ASSERT_TRUE(PumpUntil([&] { return pane->Worker().IsBusy(); }, std::chrono::seconds(5)));
    started = std::chrono::steady_clock::now();
    pane.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1000));
    CThumbnailWorker::JoinStoppedWorkers();
    EXPECT_EQ(LeftInTemporaryFolder(), "");
}

TEST_F(ScannedCardPaneTest, FillsResetsSwitchesAndDestructionWhileTheWorkerReadsASlowDevice) {
    SlowDevice slow(card.device, std::chrono::milliseconds(3));
    std::mt19937 random(42);
    std::vector<CNode*> folders = {FindNamed(root, "100CAMERA"), FindNamed(root, "101CAMERA"), FindNamed(root, "MISC")};
    for (CNode* folder = FindNamed(root, "All RAW Files")->GetFirstChild(); folder != nullptr; folder = folder->GetNextSibling())
        folders.push_back(folder);
    for (int round = 0; round < 6; ++round) {
        pane->SetSourceDevice(Unowned(&slow));
        pane->ShowThumbnailView();
        for (int step = 0; step < 25; ++step) {
            switch (random() % 7) {
                case 0: pane->ShowFolderOf(root, folders[random() % folders.size()], 1); break;
                case 1: pane->ResetView(); break;
                case 2: pane->ShowListView(); break;
                case 3: pane->ShowThumbnailView(); break;
                case 4: pane->QueueThumbnails(0, 20); break;
                case 5: pane->ListView()->SortByColumn(int(random() % CListCtrlPlus::kSortKeyCount)); break;
                default: break;
            }
            PumpUntil([] { return false; }, std::chrono::milliseconds(random() % 15));
        }
        if (round % 2 == 0) {
            // The page frees the tree: the pane lets go of it first, then the tree is built anew.
            pane->ShowFolderOf(root, folders[0], 1);
            pane->ShowThumbnailView();
            PumpUntil([] { return false; }, std::chrono::milliseconds(5));
            pane->ReleaseTree();
            EXPECT_FALSE(pane->Worker().IsBusy());
            DeleteTreeWithTempFiles(root);
            root = card.BuildResult();
            folders = {FindNamed(root, "100CAMERA"), FindNamed(root, "101CAMERA"), FindNamed(root, "MISC")};
        } else {
            // The pane goes while its worker copies a photo.
            pane->ShowFolderOf(root, folders[0], 1);
            pane->ShowThumbnailView();
            PumpUntil([&] { return pane->Worker().IsBusy(); }, std::chrono::milliseconds(500));
            pane.reset();
            pane = std::make_unique<CFileNodeList>();
            pane->resize(720, 520);
            pane->show();
        }
    }
    pane->ReleaseTree();
    pane.reset();
    CThumbnailWorker::JoinStoppedWorkers();
    QApplication::processEvents();
    EXPECT_EQ(LeftInTemporaryFolder(), "");
}

}  // namespace
