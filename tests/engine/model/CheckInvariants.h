/*
 * Checks that every check state and counter in a ResultViews tree agrees with the states below it.
 * Check makes a private instance and runs the path, type and search walks in that order. Each walk
 * reports through Fail, which keeps only the first mismatch in failure_, so a path-view fault
 * hides any later type or search fault. Folder-like nodes are compared against Combined over their
 * children's states. The path walk also totals checked files and bytes and compares them with the
 * root's statistics.
 */
#pragma once
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ResultViews.h"

// What must hold after every click on the result views; written apart from the engine's own
// rules so that it checks them rather than repeats them. Answers "" when all holds, else
// the first thing that does not.
class CheckInvariants {
public:
    // `searchPages`: whether the search pages must already agree with their hits.
    static std::string Check(ResultViews& views, bool searchPages = true) {
        // The instance holds a reference to views, so it lives only for this call and nothing in
        // it outlasts the returned string.
        CheckInvariants check(views);
        check.PathView();
        check.TypeView();
        // Callers pass false between an engine operation and the follow-up calls that recount the
        // search pages, when the pages are expected to be stale.
        if (searchPages) check.SearchView();
        return check.failure_.str();
    }

private:
    // Private so that only Check builds an instance, which keeps each instance's failure_ stream
    // to a single run.
    explicit CheckInvariants(ResultViews& views) : views_(views) {}

    // Both helpers dereference the record without a test, so callers must skip nodes whose record
    // is null, as ChildStates and the path walk do.
    static uint8_t StateOf(CNode* node) { return node->GetRecord()->GetCheckState(); }
    static std::string Name(CNode* node) { return node->GetRecord()->GetName(); }

    // 2 when all of the states are 2, 0 when none is 1 or 2, else 1.
    static uint8_t Combined(const std::vector<uint8_t>& states) {
        // Examples: {2,2} gives 2, {2,0} gives 1, {1} gives 1, {0,0} gives 0. Any value other than
        // 1 or 2 counts as neither, so {2,5} gives 1.
        size_t checked = 0, partly = 0;
        for (uint8_t s : states) {
            checked += s == 2;
            partly += s == 1;
        }
        // The emptiness test keeps an empty list from counting as all checked; with no states both
        // tallies are 0 and the answer is 0.
        if (!states.empty() && checked == states.size()) return 2;
        return checked + partly == 0 ? 0 : 1;
    }

    static std::vector<uint8_t> ChildStates(CNode* node) {
        std::vector<uint8_t> states;
        for (CNode* c = node->GetFirstChild(); c != nullptr; c = c->GetNextSibling()) {
            // Children without a record add no state, so they do not pull a folder towards partly
            // checked.
            if (c->GetRecord() != nullptr) states.push_back(StateOf(c));
        }
        return states;
    }

    template <typename... Parts>
    void Fail(const Parts&... parts) {
        // Later failures are dropped, so the reported text is always the earliest broken rule in
        // walk order.
        if (!failure_.str().empty()) return;
        (failure_ << ... << parts);
    }

    // Files may hold only 0 or 2. A folder with children must equal Combined of those children. A
    // folder with none may be 0 or 2 but not 1. The sums cover only files in state 2.
    void PathView() {
        uint32_t checked = 0;
        // 64 bits, since about a thousand files of up to 20 MiB each can pass what 32 bits hold.
        uint64_t bytes = 0;
        WalkPreOrder(views_.root, [&](CNode* node) {
            // The callback returns false for a record-less node and true for every other node.
            if (node->GetRecord() == nullptr) return false;
            const uint8_t state = StateOf(node);
            if (IsFileNode(node)) {
                if (state != 0 && state != 2) Fail("file ", Name(node), " holds state ", int(state));
                if (state == 2) {
                    ++checked;
                    bytes += node->GetRecord()->GetSize();
                }
                return true;
            }
            const std::vector<uint8_t> children = ChildStates(node);
            if (children.empty()) {
                if (state == 1) Fail("empty folder ", Name(node), " is partly checked");
            } else if (state != Combined(children)) {
                Fail("folder ", Name(node), " holds ", int(state), " but its children give ", int(Combined(children)));
            }
            return true;
        });
        const RootStatistics& stats = views_.root->Statistics();
        if (stats.nCheckedFileCount != checked) Fail("checked files ", stats.nCheckedFileCount, " but ", checked, " are checked");
        if (stats.nCheckedBytes != bytes) Fail("checked bytes ", stats.nCheckedBytes, " but the checked files hold ", bytes);
    }

    void TypeView() {
        if (views_.allFiles == nullptr) return;
        // A copy, so the "Other Files" pages can be checked by the same count rule as the
        // extension groups without touching the views' own lists.
        std::vector<CNode*> groups = views_.typeGroups;
        groups.insert(groups.end(), views_.typePages.begin(), views_.typePages.end());
        for (CNode* group : groups) {
            uint32_t files = 0, checked = 0;
            // Each group is matched against every file through GetGroupNode, so the cost is groups
            // times files. That also catches a file filed under the wrong group.
            for (CNode* file : views_.files) {
                if (file->GetGroupNode() != group) continue;
                ++files;
                checked += StateOf(file) == 2;
            }
            iFileInformation* record = group->GetRecord();
            if (record->GetFileCount() != files) Fail("group ", Name(group), " lists ", files, " files, counts ", record->GetFileCount());
            if (record->GetCheckedCount() != checked)
                Fail("group ", Name(group), " counts ", record->GetCheckedCount(), " checked, holds ", checked);
            // The expected state comes from the tallies; for example 3 of 5 gives 1, 5 of 5 gives
            // 2, and 0 of 0 gives 0 because the zero test comes first.
            const uint8_t expected = checked == 0 ? 0 : checked == files ? 2 : 1;
            if (StateOf(group) != expected) Fail("group ", Name(group), " holds ", int(StateOf(group)), ", expected ", int(expected));
        }
        for (CNode* category : views_.typeCategories) {
            if (StateOf(category) != Combined(ChildStates(category)))
                Fail("category ", NodeKey(category), " holds ", int(StateOf(category)));
        }
        if (StateOf(views_.allFiles) != Combined(ChildStates(views_.allFiles)))
            Fail("all-files node holds ", int(StateOf(views_.allFiles)));
    }

    void SearchView() {
        if (views_.searchRoot == nullptr) return;
        for (size_t i = 0; i < views_.searchPages.size(); ++i) {
            std::vector<uint8_t> states;
            // Pages are numbered from 1 for HitsOfPage while searchPages is indexed from 0. A page
            // with no hits is expected to be 0.
            for (CNode* hit : views_.HitsOfPage(uint32_t(i + 1))) states.push_back(StateOf(hit));
            const uint8_t expected = Combined(states);
            if (StateOf(views_.searchPages[i]) != expected)
                Fail("search page ", i + 1, " holds ", int(StateOf(views_.searchPages[i])), ", its hits give ", int(expected));
        }
        // The root is held to Combined of its children only when pages exist.
        if (!views_.searchPages.empty() && StateOf(views_.searchRoot) != Combined(ChildStates(views_.searchRoot)))
            Fail("search root holds ", int(StateOf(views_.searchRoot)));
    }

    // A reference to the caller's views, which must outlive the instance; an empty failure_ means
    // every rule held so far.
    ResultViews& views_;
    std::ostringstream failure_;
};
