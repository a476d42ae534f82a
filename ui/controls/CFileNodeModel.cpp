#include "ui/controls/CFileNodeModel.h"

#include <string>

#include "engine/model/CNode.h"
#include "engine/model/DisplayText.h"
#include "engine/model/FileTypeHelpers.h"

namespace {
const char* const kTitles[CFileNodeModel::kColumnCount] = {"", "Name", "Size", "Type", "Date Created",
                                                           "Date Modified"};
// The field each column needs in the record's available-field mask.
const uint32_t kColumnFields[CFileNodeModel::kColumnCount] = {
    iFileInformation::kFieldName,         iFileInformation::kFieldName, iFileInformation::kFieldSize,
    iFileInformation::kFieldName,         iFileInformation::kFieldCreationTime,
    iFileInformation::kFieldLastWriteTime};
}  // namespace

CFileNodeModel::CFileNodeModel(QObject* parent) : QAbstractTableModel(parent) {}

void CFileNodeModel::SetItems(const std::vector<CNode*>* items, int count) {
    beginResetModel();
    items_ = items;
    count_ = items != nullptr ? std::max(0, std::min<int>(count, int(items->size()))) : 0;
    SnapshotStates();
    endResetModel();
}

void CFileNodeModel::ItemsReordered() {
    SnapshotStates();
    if (count_ > 0) emit dataChanged(index(0, 0), index(count_ - 1, kColumnCount - 1));
}

CNode* CFileNodeModel::NodeAt(int row) const {
    if (items_ == nullptr || row < 0 || row >= count_ || size_t(row) >= items_->size()) return nullptr;
    return (*items_)[size_t(row)];
}

uint8_t CFileNodeModel::StateOf(CNode* node) {
    return node != nullptr && node->GetRecord() != nullptr ? node->GetRecord()->GetCheckState() : 0;
}

void CFileNodeModel::SnapshotStates() {
    shownStates_.assign(size_t(count_), 0);
    for (int row = 0; row < count_; ++row) shownStates_[size_t(row)] = StateOf(NodeAt(row));
}

void CFileNodeModel::RefreshCheckStates() {
    int runStart = -1;
    for (int row = 0; row <= count_; ++row) {
        bool changed = false;
        if (row < count_) {
            const uint8_t state = StateOf(NodeAt(row));
            changed = state != shownStates_[size_t(row)];
            shownStates_[size_t(row)] = state;
        }
        if (changed && runStart < 0) runStart = row;
        if (!changed && runStart >= 0) {
            emit dataChanged(index(runStart, 0), index(row - 1, kColumnCount - 1));
            runStart = -1;
        }
    }
}

void CFileNodeModel::RowChanged(int row) {
    if (row < 0 || row >= count_) return;
    emit dataChanged(index(row, 0), index(row, kColumnCount - 1));
}

QString CFileNodeModel::CellText(CNode* node, int column) {
    iFileInformation* record = node != nullptr ? node->GetRecord() : nullptr;
    if (record == nullptr || column <= 0 || column >= kColumnCount) return QString();
    if ((record->GetAvailableFields() & kColumnFields[column]) == 0) return QString();
    const bool folder = (record->GetAttributes() & iFileInformation::kAttrFolder) != 0;
    switch (column) {
        case 1: return QString::fromUtf8(record->GetName());
        case 2: return folder ? QString() : QString::fromStdString(FormatSize(record->GetSize()));
        case 3: {
            std::string extension;
            if (folder || !SplitExtension(record->GetName(), extension)) return QString();
            return QString::fromUtf8(extension.c_str());
        }
        case 4:
        case 5: {
            uint64_t time = 0;
            if (column == 4) record->GetCreationTime(&time);
            else record->GetLastWriteTime(&time);
            return time == 0 ? QString() : QString::fromStdString(FormatFileTime(time));
        }
        default: return QString();
    }
}

int CFileNodeModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count_; }

int CFileNodeModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant CFileNodeModel::data(const QModelIndex& index, int role) const {
    CNode* node = NodeAt(index.row());
    if (node == nullptr) return QVariant();
    switch (role) {
        case Qt::DisplayRole: return CellText(node, index.column());
        case kNodeRole: return QVariant::fromValue(quintptr(node));
        case kCheckStateRole: return int(StateOf(node));
        default: return QVariant();
    }
}

QVariant CFileNodeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumnCount)
        return QVariant();
    return QString::fromLatin1(kTitles[section]);
}
