#pragma once
#include <string>
#include <vector>

class QWidget;

// Looks at every text a window shows and says, in words, which ones do not show whole:
// - a text wider or taller than the room it is drawn in (a label's contents, a button, a text
//   that a control paints itself such as a list cell, a header section, a tab or a page hint,
//   a cell of an item view measured against its column), measured with the font's metrics;
//   a painted text marked as data shown whole on hover may end in "...";
// - a text that the widgets around it cut off (its room reaches out of a parent or out of a
//   header or list that cannot scroll there);
// - two visible texts, or a text and a button or an edit box, of different widgets that overlap;
// - a window narrower than its caption.
// The window is painted once (offscreen) to see the texts that controls paint themselves.
std::vector<std::string> TextFitProblems(QWidget& window);

// The problems one per line, for a test's failure message.
std::string JoinProblems(const std::vector<std::string>& problems);
