#pragma once
// The explorer's agents list: a GtkListStore of agents behind a GTK sorting
// model, shown by the window's tree view with the four columns of
// AgentsListOrder.h.
//
// The store keeps the rows in arrival order: rows are only appended, and
// only removed all at once. Each row holds one number, the index of its agent
// in `agents()`, which keeps every agent whole (genome included); cells are
// texts computed when they are drawn, so a row costs no text. The sorted view
// (a GtkTreeModelSort over the store) is what the tree view shows; a path of
// the view is converted to the store's before it names a row.
//
// Bulk changes. A GtkTreeModelSort pays time proportional to the whole list
// for every row added to or removed from its store (a few nanoseconds per
// row already there), while sorting the whole list afresh costs a few
// microseconds per row. So a batch of fewer than `kBulkRows` agents goes in
// row by row under the attached sorted view, and a larger one, or `clear`,
// is a bulk change: the list drops the sorted view, changes the store alone,
// and a new sorted view over the store (same sort column and order, same
// sort functions) is attached at the next high-priority idle, before the
// window is laid out or drawn, or at once when anyone asks for it
// (`sortedView`). Batches applied within one main-loop turn are sorted once.
// The tree view is in fixed-height mode, so attaching a long list does not
// measure every row.
//
// Sorting is GTK's: each column installs a sort function that compares the
// two rows' agents by the column's sections; a descending sort reverses the
// whole result, tie-break included. The list starts sorted by "rating",
// descending; afterwards only clicks on the column headers change the sort
// column and order, and a bulk change keeps them.
//
// GUI thread only. The list must outlive the tree view's use of it (the
// window keeps it for its whole life).

#include <gtk/gtk.h>

#include <cstdint>
#include <string>
#include <optional>
#include <vector>

#include "agent/Agent.h"
#include "window/AgentsListOrder.h"

namespace kestrova {

class AgentsList {
 public:
  // Batches of at least this many agents are appended as a bulk change.
  static constexpr std::size_t kBulkRows = 256;

  // Creates the empty store and the sorted view, makes the sorted view the
  // model of `view` (replacing whatever the view had) and appends the four
  // columns, sorted by rating, descending.
  explicit AgentsList(GtkTreeView* view);
  ~AgentsList();
  AgentsList(const AgentsList&) = delete;
  AgentsList& operator=(const AgentsList&) = delete;

  GtkListStore* store() const { return store_; }
  // The sorted view that the tree view shows, attached first if a bulk
  // change is pending.
  GtkTreeModel* sortedView();

  // Appends the agents as new last rows, in order.
  void append(std::vector<Agent> agents);
  // Removes every row.
  void clear();

  // The agents of the store's rows, in arrival order (row k holds agent k).
  const std::vector<Agent>& agents() const { return agents_; }
  // The agent of a row of the store.
  const Agent& agentOfStoreRow(GtkTreeIter* storeRow) const;
  // The agent of the row that a path of the sorted view names; an Error when
  // it names no row (a broken invariant).
  const Agent& agentOfViewPath(GtkTreePath* viewPath);

  // The first `limit` rows as the view orders them, each "id rating birth
  // death".
  std::vector<std::string> rowTextsInViewOrder(std::size_t limit = SIZE_MAX);

  // Current sort column id and order of the sorted view.
  gint sortColumnId() const { return sortColumnId_; }
  GtkSortType sortOrder() const { return sortOrder_; }

 private:
  struct ColumnSort {
    AgentsList* list;
    const AgentColumn* column;
  };

  void detachSortedView();
  void attachSortedView();
  void scheduleAttach();
  void appendRow(uint32_t index);
  uint32_t indexOfStoreRow(GtkTreeIter* storeRow) const;
  static gint compareRows(GtkTreeModel* store, GtkTreeIter* a, GtkTreeIter* b, gpointer column);
  static void cellText(GtkCellLayout*, GtkCellRenderer* cell, GtkTreeModel* model, GtkTreeIter* row,
                       gpointer column);
  static gboolean attachWhenIdle(gpointer list);

  GtkTreeView* view_;
  GtkListStore* store_;
  GtkTreeModel* sorted_ = nullptr;
  std::vector<Agent> agents_;
  // Row identity (the store's iterator data, stable for the row's life) to
  // agent index, so that sorting compares rows without a store lookup each
  // time; a row missing here is read from the store instead. An
  // open-addressing table: sorting looks rows up millions of times.
  class RowIndex {
   public:
    void insert(const void* row, uint32_t index);
    std::optional<uint32_t> find(const void* row) const;
    void clear();

   private:
    struct Slot {
      const void* row = nullptr;
      uint32_t index = 0;
    };
    std::size_t slotOf(const void* row) const;
    void grow();
    std::vector<Slot> slots_;
    std::size_t size_ = 0;
    int shift_ = 64;
  };
  RowIndex rowIndex_;
  std::vector<ColumnSort> columnSorts_;
  gint sortColumnId_ = kInitialSortColumnId;
  GtkSortType sortOrder_ = GTK_SORT_DESCENDING;
  guint attachSource_ = 0;
};

}  // namespace kestrova
