// The thumbnails and the preview of today's phone and camera pictures found by a real scan of
// a memory card (fixtures/formats/make_formats.sh) holding HEIC, HEIF, AVIF, WebP, JPEG XL
// and CR3 files under names of every case, damaged ones among them: the pane's worker copies
// each from the card's bytes and decodes it, a picture getting the thumbnail its own file
// makes and a damaged one keeping its type icon; the preview opens each found picture from
// the copy made of it as the result page makes one.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTemporaryDir>

#include "PaneTestSupport.h"
#include "ScannedCardTestSupport.h"
#include "ui/UiTestSupport.h"
#include "ui/controls/CFileNodeList.h"
#include "ui/controls/CThumbnailWorker.h"
#include "ui/pages/CLoadFileDlg.h"
#include "ui/preview/CFilePreViewDlg.h"
#include "ui/preview/CImageWindow.h"

using namespace panetest;

namespace {

// The path of a fixture under formats/, as CardFixture resolves it: the file whose own thumbnail a
// picture found on the card must match.
std::string Picture(const std::string& name) { return CardFixture("formats/" + name); }

// A file of the card as the FAT tree lists it: its extension in upper case, whatever case
// the card writes it in.
CNode* FindOnCard(CNode* folder, std::string name) {
    // Upper-cases everything from the last dot on, so "IMG_0002.heic" becomes "IMG_0002.HEIC"; a
    // name without a dot gives npos, the loop does not run and the name is looked up as given.
    for (size_t i = name.rfind('.'); i < name.size(); ++i) name[i] = char(std::toupper(static_cast<unsigned char>(name[i])));
    return FindNamed(folder, name);
}

// Each test gets a fresh result tree of the scanned card and a shown pane that reads the card's
// device.
class PhonePicturesPaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GT(card.device.GetSectorCount(), 0u);
        // Sets m_bThumbnailView of the shared CDataBase instance to 0 before the pane is made, so
        // every test starts from the same setting and turns the thumbnail view on itself.
        CDataBase::GetInstance()->m_bThumbnailView = 0;
        root = card.BuildResult();
        pane = std::make_unique<CFileNodeList>();
        // Unowned keeps nothing alive, so the card must outlive the pane; TearDown destroys the
        // pane before the members go.
        pane->SetSourceDevice(Unowned(&card.device));
        pane->resize(720, 520);
        pane->show();
    }
    // The order matters: the pane lets go of the tree and goes, the stopped workers are joined
    // because one may still read the card, and only then are the nodes and their copies deleted.
    void TearDown() override {
        if (pane) pane->ReleaseTree();
        pane.reset();
        CThumbnailWorker::JoinStoppedWorkers();
        DeleteTreeWithTempFiles(root);
    }

    // True only when every row's thumbnail is finished, made or given up; a folder with no rows
    // counts as done.
    bool AllThumbnailsDone() {
        for (int row = 0; row < pane->RowCount(); ++row) {
            if (!pane->ThumbnailDone(pane->NodeAt(row))) return false;
        }
        return true;
    }

    // Declared before root and pane, so it is destroyed after them.
    ScannedCard card{"formats/formats_card.img.gz"};
    CRootNode* root = nullptr;
    std::unique_ptr<CFileNodeList> pane;
};

TEST_F(PhonePicturesPaneTest, EachPictureShowsItsThumbnailAndADamagedOneItsTypeIcon) {
    struct Case {
        std::string folder;
        std::vector<std::pair<std::string, std::string>> pictures;  // name on the card, fixture
        std::vector<std::string> damaged;
        std::string shot;
    };
    const std::vector<Case> cases = {
        {"100APPLE", {{"IMG_0001.HEIC", "photo.heic"}, {"IMG_0002.heic", "grid.heic"}}, {"IMG_0003.HEIC"},
         "file_pane_heic_thumbnails"},
        {"CAMERA",
         {{"NOKIA_0004.heif", "photo.heif"},
          {"PXL_0005.avif", "photo.avif"},
          {"PXL_0006.AVIF", "deep.avif"},
          {"SHARED_0008.webp", "photo.webp"},
          {"SHARED_0009.WebP", "lossless.webp"},
          {"EXPORT_0011.jxl", "photo.jxl"},
          {"EXPORT_0015.JXL", "turned.jxl"}},
         {"PXL_0007.avif", "SHARED_0010.webp", "EXPORT_0012.JXL"},
         "file_pane_heif_avif_webp_jxl_thumbnails"},
        {"100CANON", {{"IMG_0013.CR3", "preview.cr3"}}, {"IMG_0014.cr3"}, "file_pane_cr3_thumbnails"},
    };
    // Switched on once; each ShowFolderOf below refills the same view.
    pane->ShowThumbnailView();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        CNode* folder = FindNamed(root, c.folder);
        ASSERT_NE(folder, nullptr);
        pane->ShowFolderOf(root, folder, 1);
        std::vector<std::string> names;
        for (int row = 0; row < pane->RowCount(); ++row) names.push_back(pane->NodeAt(row)->GetRecord()->GetName());
        // Every file of the folder is a row, pictures and damaged ones alike; the names shown are
        // printed on failure.
        ASSERT_EQ(pane->RowCount(), int(c.pictures.size() + c.damaged.size())) << ::testing::PrintToString(names);
        // The events must run for the worker's results to reach the pane; PumpUntil gives up after
        // its default 20 seconds.
        ASSERT_TRUE(PumpUntil([&] { return AllThumbnailsDone(); }));
        for (const auto& [name, fixture] : c.pictures) {
            SCOPED_TRACE(name);
            CNode* file = FindOnCard(folder, name);
            ASSERT_NE(file, nullptr) << ::testing::PrintToString(names);
            const QPixmap* made = pane->ThumbnailFor(file);
            ASSERT_NE(made, nullptr);
            // The decoder is given the record's extension, so the fixture is decoded as the same
            // type the pane's worker used.
            const std::string extension = file->GetRecord()->GetExtension();
            const QImage direct = CThumbnailWorker::LoadThumbnailImage(QString::fromStdString(Picture(fixture)), extension)
                                      .convertToFormat(QImage::Format_ARGB32);
            ASSERT_FALSE(direct.isNull());
            // Both sides are converted to ARGB32 so that only pixels, not pixel formats, are
            // compared.
            EXPECT_EQ(made->toImage().convertToFormat(QImage::Format_ARGB32), direct);
        }
        for (const std::string& name : c.damaged) {
            CNode* file = FindOnCard(folder, name);
            ASSERT_NE(file, nullptr) << name;
            // Done without a pixmap: the row keeps its type icon.
            EXPECT_TRUE(pane->ThumbnailDone(file)) << name;
            EXPECT_EQ(pane->ThumbnailFor(file), nullptr) << name;
        }
        // Lets pending paints land before the screenshot.
        QApplication::processEvents();
        SaveScreenshot(*pane, c.shot);
    }
}

TEST_F(PhonePicturesPaneTest, EachFoundPictureOpensInThePreviewFromItsCopy) {
    struct Case {
        const char* folder;
        const char* name;
        QColor topLeft;
        const char* shot;
    };
    const QColor red(255, 0, 0), blue(0, 0, 255);
    const Case cases[] = {
        {"100APPLE", "IMG_0001.HEIC", red, "found_preview_heic"},
        {"100APPLE", "IMG_0002.heic", blue, "found_preview_heic_tiled"},
        {"CAMERA", "PXL_0005.avif", red, "found_preview_avif"},
        {"CAMERA", "SHARED_0008.webp", red, "found_preview_webp"},
        {"CAMERA", "EXPORT_0011.jxl", red, "found_preview_jxl"},
        {"100CANON", "IMG_0013.CR3", red, "found_preview_cr3"},
    };
    QTemporaryDir copies;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CNode* file = FindOnCard(FindNamed(root, c.folder), c.name);
        ASSERT_NE(file, nullptr);
        const std::string copy = copies.filePath(QString::fromLatin1(c.name)).toStdString();
        // The copy is made the way the result page makes one; anything but kCopied stops this
        // case.
        ASSERT_EQ(CLoadFileDlg(&card.device, file, copy, pane.get()).DoModal(), CLoadFileDlg::kCopied);
        CFilePreViewDlg dialog;
        dialog.SetFile(copy, file->GetRecord()->GetName());
        dialog.show();
        EXPECT_EQ(dialog.CurrentPage(), CFilePreViewDlg::kImagePage);
        EXPECT_FALSE(dialog.HintLine()->isVisible());
        CImageWindow* window = dialog.ImageWindow();
        // The rect the picture is drawn in, so the sample lands on the picture and not on the
        // margins around it.
        const QRect drawn = window->DrawRect(window->viewport()->size());
        const QImage shot = window->viewport()->grab().toImage();
        // A quarter across and an eighth down: for a drawn rect of 400x300 at (10, 20) that is
        // (110, 57), inside the top-left part of the picture.
        const QColor seen = PixelAt(shot, drawn.left() + drawn.width() / 4, drawn.top() + drawn.height() / 8);
        // A summed channel difference under 90 lets lossy decoding and scaling shift the colour a
        // little while red and blue still differ by far more.
        EXPECT_LT(std::abs(seen.red() - c.topLeft.red()) + std::abs(seen.green() - c.topLeft.green()) +
                      std::abs(seen.blue() - c.topLeft.blue()),
                  90)
            << seen.name().toStdString();
        SaveScreenshot(dialog, c.shot);
    }
}

}  // namespace
