/*
 * Presents a borrowed vector of node pointers as a six-column Qt table, reading each cell straight
 * from the node's record when a view asks for it. Alongside the rows it keeps a per-row snapshot
 * of the check state last shown and running totals of unchecked, partly checked and checked rows.
 * SetItems and ItemsReordered retake that snapshot, and RefreshCheckStates compares against it so
 * that only changed rows are signalled. The snapshot is indexed by row, so any change to the
 * vector's order must be followed by ItemsReordered before the next refresh.
 */
#include "ui/controls/CFileNodeModel.h"

#include <string>
#include <utility>

#include "engine/model/CNode.h"
#include "engine/model/DisplayText.h"
#include "engine/model/FileTypeHelpers.h"

namespace {
// Indexed by column number, so its order must match the cases in CellText and the entries of
// kColumnFields.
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
    // Clamps the count to the vector's size and to zero: a count of 10 over 6 entries shows 6
    // rows, a negative count shows none, and a null vector shows none whatever the count.
    count_ = items != nullptr ? std::max(0, std::min<int>(count, int(items->size()))) : 0;
    // Retaken inside the reset so that shownStates_ is sized to the new count before
    // RefreshCheckStates indexes it.
    SnapshotStates();
    endResetModel();
}

void CFileNodeModel::ItemsReordered() {
    // The row count is unchanged, so every row is signalled instead of resetting the model. The
    // snapshot is retaken first because shownStates_ is indexed by row and would otherwise compare
    // each row with another row's old state.
    SnapshotStates();
    if (count_ > 0) emit dataChanged(index(0, 0), index(count_ - 1, kColumnCount - 1));
}

CNode* CFileNodeModel::NodeAt(int row) const {
    // Checks against both count_ and the vector's current size, since the vector is the caller's
    // and may have shrunk since SetItems; rows out of range give null.
    if (items_ == nullptr || row < 0 || row >= count_ || size_t(row) >= items_->size()) return nullptr;
    return (*items_)[size_t(row)];
}

uint8_t CFileNodeModel::StateOf(CNode* node) {
    // A null node, or a node without a record, reads as 0.
    return node != nullptr && node->GetRecord() != nullptr ? node->GetRecord()->GetCheckState() : 0;
}

void CFileNodeModel::Count(uint8_t state, int delta) {
    // Any state other than checked or partly checked, including values above 2, goes to the
    // unchecked total.
    switch (state) {
        case iFileInformation::kChecked: counts_.checked += delta; break;
        case iFileInformation::kPartlyChecked: counts_.partly += delta; break;
        default: counts_.unchecked += delta; break;
    }
}

void CFileNodeModel::SnapshotStates() {
    // Resets both the per-row states and the totals; rows whose node or record is null keep 0 and
    // are left out of every total.
    shownStates_.assign(size_t(count_), 0);
    counts_ = CheckCounts();
    for (int row = 0; row < count_; ++row) {
        CNode* node = NodeAt(row);
        shownStates_[size_t(row)] = StateOf(node);
        if (node != nullptr && node->GetRecord() != nullptr) Count(shownStates_[size_t(row)], 1);
    }
}

void CFileNodeModel::RefreshCheckStates() {
    // Every row is looked at before any is signalled, so that whoever listens sees counts
    // that hold for all rows.
    std::vector<std::pair<int, int>> runs;
    // The first row of the run of changed rows being collected, or -1 while no run is open.
    int runStart = -1;
    // The loop runs one past the last row; that extra pass counts as unchanged and closes a run
    // that reaches the end. Example: if rows 2, 3 and 7 of 8 changed, the runs are (2,3) and
    // (7,7).
    for (int row = 0; row <= count_; ++row) {
        bool changed = false;
        if (row < count_) {
            const uint8_t state = StateOf(NodeAt(row));
            uint8_t& shown = shownStates_[size_t(row)];
            changed = state != shown;
            if (changed) {
                // Only a row with a record can change: one without reads as 0 for good.
                Count(shown, -1);
                Count(state, 1);
                shown = state;
            }
        }
        if (changed && runStart < 0) runStart = row;
        if (!changed && runStart >= 0) {
            runs.emplace_back(runStart, row - 1);
            runStart = -1;
        }
    }
    // One dataChanged per run, spanning every column.
    for (const auto& [first, last] : runs) emit dataChanged(index(first, 0), index(last, kColumnCount - 1));
}

void CFileNodeModel::RowChanged(int row) {
    if (row < 0 || row >= count_) return;
    emit dataChanged(index(row, 0), index(row, kColumnCount - 1));
}

QString CFileNodeModel::CellText(CNode* node, int column) {
    iFileInformation* record = node != nullptr ? node->GetRecord() : nullptr;
    // Column 0 (check box and icon) and columns out of range have no text.
    if (record == nullptr || column <= 0 || column >= kColumnCount) return QString();
    // kColumnFields gives the field bit the record must report as available; a record without the
    // creation-time bit, for example, shows an empty "Date Created".
    if ((record->GetAvailableFields() & kColumnFields[column]) == 0) return QString();
    const bool folder = (record->GetAttributes() & iFileInformation::kAttrFolder) != 0;
    switch (column) {
        case 1: return QString::fromUtf8(record->GetName());
        // Folders show no size.
        case 2: return folder ? QString() : QString::fromStdString(FormatSize(record->GetSize()));
        case 3: {
            std::string extension;
            // Folders, and names for which SplitExtension reports no extension, leave the Type
            // cell blank.
            if (folder || !SplitExtension(record->GetName(), extension)) return QString();
            return QString::fromUtf8(extension.c_str());
        }
        case 4:
        case 5: {
            uint64_t time = 0;
            if (column == 4) record->GetCreationTime(&time);
            else record->GetLastWriteTime(&time);
            // A time of zero, whether the getter left it untouched or reported 0, shows as empty.
            return time == 0 ? QString() : QString::fromStdString(FormatFileTime(time));
        }
        default: return QString();
    }
}

// A flat table: only the invisible root has rows.
int CFileNodeModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count_; }

int CFileNodeModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant CFileNodeModel::data(const QModelIndex& index, int role) const {
    // NodeAt's bounds check also covers an invalid index, whose row is -1.
    CNode* node = NodeAt(index.row());
    if (node == nullptr) return QVariant();
    switch (role) {
        case Qt::DisplayRole: return CellText(node, index.column());
        case Qt::ToolTipRole:
            // The name over the icon too: the thumbnail view shows column 0.
            return index.column() <= kColumnName ? CellText(node, kColumnName) : QVariant();
        // The node pointer travels as an integer; a reader casts it back to CNode*.
        case kNodeRole: return QVariant::fromValue(quintptr(node));
        // Read live from the record rather than from shownStates_, so it can differ from the
        // totals until RefreshCheckStates runs.
        case kCheckStateRole: return int(StateOf(node));
        default: return QVariant();
    }
}

QVariant CFileNodeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumnCount)
        return QVariant();
    // Only horizontal display-role headers have text.
    return QString::fromLatin1(kTitles[section]);
}
