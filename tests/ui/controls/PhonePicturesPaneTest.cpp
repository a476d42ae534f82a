// The thumbnails of today's phone and camera pictures in the file pane, over a real scan of a
// memory card (fixtures/formats/make_formats.sh) holding HEIC, HEIF, AVIF, WebP, JPEG XL and
// CR3 files under names of every case, damaged ones among them: the pane's worker copies each
// from the card's bytes and decodes it; a picture gets the thumbnail its own file makes, a
// damaged one keeps its type icon.
#include <gtest/gtest.h>

#include "PaneTestSupport.h"
#include "ScannedCardTestSupport.h"
#include "ui/UiTestSupport.h"
#include "ui/controls/CFileNodeList.h"
#include "ui/controls/CThumbnailWorker.h"

using namespace panetest;

namespace {

std::string Picture(const std::string& name) { return CardFixture("formats/" + name); }

// A file of the card as the FAT tree lists it: its extension in upper case, whatever case
// the card writes it in.
CNode* FindOnCard(CNode* folder, std::string name) {
    for (size_t i = name.rfind('.'); i < name.size(); ++i) name[i] = char(std::toupper(static_cast<unsigned char>(name[i])));
    return FindNamed(folder, name);
}

class PhonePicturesPaneTest : public ::testing::Test {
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
        CThumbnailWorker::JoinStoppedWorkers();
        DeleteTreeWithTempFiles(root);
    }

    bool AllThumbnailsDone() {
        for (int row = 0; row < pane->RowCount(); ++row) {
            if (!pane->ThumbnailDone(pane->NodeAt(row))) return false;
        }
        return true;
    }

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
    pane->ShowThumbnailView();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        CNode* folder = FindNamed(root, c.folder);
        ASSERT_NE(folder, nullptr);
        pane->ShowFolderOf(root, folder, 1);
        std::vector<std::string> names;
        for (int row = 0; row < pane->RowCount(); ++row) names.push_back(pane->NodeAt(row)->GetRecord()->GetName());
        ASSERT_EQ(pane->RowCount(), int(c.pictures.size() + c.damaged.size())) << ::testing::PrintToString(names);
        ASSERT_TRUE(PumpUntil([&] { return AllThumbnailsDone(); }));
        for (const auto& [name, fixture] : c.pictures) {
            SCOPED_TRACE(name);
            CNode* file = FindOnCard(folder, name);
            ASSERT_NE(file, nullptr) << ::testing::PrintToString(names);
            const QPixmap* made = pane->ThumbnailFor(file);
            ASSERT_NE(made, nullptr);
            const std::string extension = file->GetRecord()->GetExtension();
            const QImage direct = CThumbnailWorker::LoadThumbnailImage(QString::fromStdString(Picture(fixture)), extension)
                                      .convertToFormat(QImage::Format_ARGB32);
            ASSERT_FALSE(direct.isNull());
            EXPECT_EQ(made->toImage().convertToFormat(QImage::Format_ARGB32), direct);
        }
        for (const std::string& name : c.damaged) {
            CNode* file = FindOnCard(folder, name);
            ASSERT_NE(file, nullptr) << name;
            EXPECT_TRUE(pane->ThumbnailDone(file)) << name;
            EXPECT_EQ(pane->ThumbnailFor(file), nullptr) << name;
        }
        QApplication::processEvents();
        SaveScreenshot(*pane, c.shot);
    }
}

}  // namespace
