// One element per table row where its cells add nothing a user would click separately.
//  - An outline's rows are records (a process, a message): their plain cells (text, icons) are one thing
//    to click, answered once, as the row.
//  - A table's or grid's cells are each a thing of their own (a spreadsheet cell, a file's icon), except
//    an unlabelled one beside a labelled one in the same row (an icon column), which tells nothing.
#pragma once

#include <vector>

#include "deskhand/observe/tree_walk.h"

namespace deskhand {

// Rows are cells (RawElement::rowCell) of one table whose top and bottom edges lie within 2 points. In
// an outline, a row's cells merge into the first of them in collection order: role "AXRow", the union
// of their frames, their non-empty labels joined by " | " (cut like any label); a single cell stays as it
// is. In a table or grid, an unlabelled cell is dropped when its row has a labelled cell. Cells of a
// check box column and every other element are left alone. Collection order is kept.
void mergeTableRows(std::vector<RawElement>& elements);

}  // namespace deskhand
