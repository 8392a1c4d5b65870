#include "window/AgentsList.h"

#include <bit>

#include "support/Error.h"

namespace kestrova {

namespace {
constexpr gint kColumnWidth = 64;  // fixed-height mode needs fixed widths; columns may still grow
constexpr guint kNoRow = static_cast<guint>(-1);
}  // namespace

AgentsList::AgentsList(GtkTreeView* view)
    : view_(GTK_TREE_VIEW(g_object_ref(view))), store_(gtk_list_store_new(1, G_TYPE_UINT)) {
  const std::vector<AgentColumn>& columns = agentColumns();
  columnSorts_.reserve(columns.size());
  for (const AgentColumn& c : columns) columnSorts_.push_back({this, &c});
  GtkTreeSortable* sortable = GTK_TREE_SORTABLE(store_);
  for (ColumnSort& cs : columnSorts_)
    gtk_tree_sortable_set_sort_func(sortable, cs.column->sortColumnId, &AgentsList::compareRows, &cs, nullptr);
  gtk_tree_sortable_set_default_sort_func(sortable, &AgentsList::compareArrival, this, nullptr);
  gtk_tree_sortable_set_sort_column_id(sortable, kInitialSortColumnId, GTK_SORT_DESCENDING);
  // Columns the file may have given the view are not the list's.
  while (GtkTreeViewColumn* old = gtk_tree_view_get_column(view_, 0)) gtk_tree_view_remove_column(view_, old);
  gtk_tree_view_set_model(view_, GTK_TREE_MODEL(store_));
  for (ColumnSort& cs : columnSorts_) {
    GtkCellRenderer* renderer = gtk_cell_renderer_text_new();
    g_object_set(renderer, "xalign", 1.0, nullptr);
    GtkTreeViewColumn* column = gtk_tree_view_column_new();
    gtk_tree_view_column_pack_start(column, renderer, TRUE);
    gtk_cell_layout_set_cell_data_func(GTK_CELL_LAYOUT(column), renderer, &AgentsList::cellText, &cs, nullptr);
    gtk_tree_view_column_set_title(column, cs.column->title);
    gtk_tree_view_column_set_resizable(column, TRUE);
    gtk_tree_view_column_set_expand(column, TRUE);
    gtk_tree_view_column_set_spacing(column, 3);
    gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
    gtk_tree_view_column_set_fixed_width(column, kColumnWidth);
    gtk_tree_view_append_column(view_, column);
    gtk_tree_view_column_set_sort_column_id(column, cs.column->sortColumnId);
  }
  gtk_tree_view_set_fixed_height_mode(view_, TRUE);
}

AgentsList::~AgentsList() {
  if (gtk_tree_view_get_model(view_) == GTK_TREE_MODEL(store_)) gtk_tree_view_set_model(view_, nullptr);
  g_object_unref(store_);
  g_object_unref(view_);
}

gint AgentsList::sortColumnId() const {
  gint id = GTK_TREE_SORTABLE_UNSORTED_SORT_COLUMN_ID;
  gtk_tree_sortable_get_sort_column_id(GTK_TREE_SORTABLE(store_), &id, nullptr);
  return id;
}

GtkSortType AgentsList::sortOrder() const {
  GtkSortType order = GTK_SORT_ASCENDING;
  gtk_tree_sortable_get_sort_column_id(GTK_TREE_SORTABLE(store_), nullptr, &order);
  return order;
}

void AgentsList::appendRow(uint32_t index) {
  // With a sort column set, the store puts the row at its sorted place and
  // signals one inserted row (setting the value after an append would
  // signal the whole list reordered). While it places the row, the row is
  // the only one missing from `rowIndex_`.
  GtkTreeIter row;
  placing_ = index;
  gtk_list_store_insert_with_values(store_, &row, -1, 0, static_cast<guint>(index), -1);
  placing_.reset();
  rowIndex_.insert(row.user_data, index);
}

void AgentsList::append(std::vector<Agent> agents) {
  if (agents.empty()) return;
  // A view showing the top of the list keeps showing it: left alone, GTK
  // keeps the rows in sight that were there and scrolls away from the top as
  // rows sort in above them. A view the user has scrolled stays where it is.
  GtkAdjustment* scroll = gtk_tree_view_get_vadjustment(view_);
  const bool atTop = scroll == nullptr || gtk_adjustment_get_value(scroll) <= gtk_adjustment_get_lower(scroll);
  for (Agent& a : agents) {
    agents_.push_back(std::move(a));
    appendRow(static_cast<uint32_t>(agents_.size() - 1));
  }
  if (atTop) {
    GtkTreePath* first = gtk_tree_path_new_first();
    gtk_tree_view_scroll_to_cell(view_, first, nullptr, TRUE, 0.0f, 0.0f);
    gtk_tree_path_free(first);
  }
}

void AgentsList::clear() {
  // Detached, the view is not told of each row removed.
  gtk_tree_view_set_model(view_, nullptr);
  gtk_list_store_clear(store_);
  rowIndex_.clear();
  agents_.clear();
  gtk_tree_view_set_model(view_, GTK_TREE_MODEL(store_));
}

std::size_t AgentsList::RowIndex::slotOf(const void* row) const {
  // Fibonacci hashing of the address (its low bits are alignment).
  const uint64_t key = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(row)) >> 3;
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
}

void AgentsList::RowIndex::grow() {
  std::vector<Slot> old = std::move(slots_);
  const std::size_t capacity = old.empty() ? 64 : old.size() * 2;
  slots_.assign(capacity, Slot{});
  shift_ = 64 - std::countr_zero(capacity);
  size_ = 0;
  for (const Slot& s : old)
    if (s.row != nullptr) insert(s.row, s.index);
}

void AgentsList::RowIndex::insert(const void* row, uint32_t index) {
  if ((size_ + 1) * 2 > slots_.size()) grow();  // at most half full
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = slotOf(row);; i = (i + 1) & mask) {
    if (slots_[i].row == row || slots_[i].row == nullptr) {
      if (slots_[i].row == nullptr) ++size_;
      slots_[i] = Slot{row, index};
      return;
    }
  }
}

std::optional<uint32_t> AgentsList::RowIndex::find(const void* row) const {
  if (slots_.empty()) return std::nullopt;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = slotOf(row);; i = (i + 1) & mask) {
    if (slots_[i].row == row) return slots_[i].index;
    if (slots_[i].row == nullptr) return std::nullopt;
  }
}

void AgentsList::RowIndex::clear() {
  slots_.clear();
  size_ = 0;
  shift_ = 64;
}

uint32_t AgentsList::indexOfStoreRow(GtkTreeIter* storeRow) const {
  guint index = kNoRow;
  if (const std::optional<uint32_t> known = rowIndex_.find(storeRow->user_data))
    index = *known;
  else if (placing_)
    index = *placing_;
  else
    gtk_tree_model_get(GTK_TREE_MODEL(store_), storeRow, 0, &index, -1);
  return index < agents_.size() ? index : kNoRow;
}

const Agent& AgentsList::agentOfStoreRow(GtkTreeIter* storeRow) const {
  const uint32_t index = indexOfStoreRow(storeRow);
  if (index == kNoRow) failIn("agentOfStoreRow", "the row holds no agent of the list");
  return agents_[index];
}

const Agent& AgentsList::agentOfViewPath(GtkTreePath* viewPath) {
  GtkTreeIter row;
  if (!gtk_tree_model_get_iter(GTK_TREE_MODEL(store_), &row, viewPath)) {
    gchar* text = gtk_tree_path_to_string(viewPath);
    const std::string pathText = text != nullptr ? text : "";
    g_free(text);
    failIn("agentOfViewPath", "no row of the agents list at path " + pathText);
  }
  return agentOfStoreRow(&row);
}

std::vector<std::string> AgentsList::rowTextsInViewOrder(std::size_t limit) {
  std::vector<std::string> rows;
  GtkTreeModel* model = GTK_TREE_MODEL(store_);
  GtkTreeIter row;
  for (gboolean more = gtk_tree_model_get_iter_first(model, &row); more && rows.size() < limit;
       more = gtk_tree_model_iter_next(model, &row)) {
    const uint32_t index = indexOfStoreRow(&row);
    std::string text;
    for (const AgentColumn& c : agentColumns()) {
      if (!text.empty()) text += ' ';
      text += index == kNoRow ? std::string("?") : c.cellText(agents_[index]);
    }
    rows.push_back(std::move(text));
  }
  return rows;
}

// Called by GTK while it sorts: must not throw.
gint AgentsList::compareRows(GtkTreeModel*, GtkTreeIter* a, GtkTreeIter* b, gpointer column) {
  const auto* cs = static_cast<const ColumnSort*>(column);
  const uint32_t ia = cs->list->indexOfStoreRow(a);
  const uint32_t ib = cs->list->indexOfStoreRow(b);
  if (ia == kNoRow || ib == kNoRow) return (ia == kNoRow) - (ib == kNoRow);
  const std::strong_ordering r =
      compareBySections(cs->column->sections, cs->list->agents_[ia], cs->list->agents_[ib]);
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

// Called by GTK while it sorts: must not throw.
gint AgentsList::compareArrival(GtkTreeModel*, GtkTreeIter* a, GtkTreeIter* b, gpointer list) {
  const auto* self = static_cast<const AgentsList*>(list);
  const uint32_t ia = self->indexOfStoreRow(a);
  const uint32_t ib = self->indexOfStoreRow(b);
  return ia < ib ? -1 : ia > ib ? 1 : 0;
}

// Called by GTK while it draws: must not throw.
void AgentsList::cellText(GtkCellLayout*, GtkCellRenderer* cell, GtkTreeModel*, GtkTreeIter* row, gpointer column) {
  const auto* cs = static_cast<const ColumnSort*>(column);
  const uint32_t index = cs->list->indexOfStoreRow(row);
  const std::string text = index == kNoRow ? std::string("?") : cs->column->cellText(cs->list->agents_[index]);
  g_object_set(cell, "text", text.c_str(), nullptr);
}

}  // namespace kestrova
