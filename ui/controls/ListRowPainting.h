#pragma once
#include <cstdint>

class QPainter;
class QRect;
class QTreeView;
class QWidget;

// The row painting the report lists share: striped rows, the framed selection, blank bands
// under the last row and the check image of a row's tick state.

// Paints one cell's background: the framed light blue of the focused selection (closed on
// the right in the last column), grey for a selection without focus, else white and light
// grey by the row's parity.
void PaintListCellBackground(QPainter& painter, const QRect& rect, bool selected, bool focused, bool evenRow,
                             bool lastColumn = false);

// Continues the stripes below the last row of `view` as bands of `bandHeight`, within `area`
// of its viewport.
void PaintListEmptyBands(QPainter& painter, const QTreeView& view, const QRect& area, int bandHeight);

// The cell of the check image strip for a tick state: 3 ticked, 2 partly ticked, 1 empty.
int CheckImageCell(uint8_t state);

// Whether `widget` or one of its children has the keyboard focus.
bool HasFocusWithin(const QWidget& widget);
