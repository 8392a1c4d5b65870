#pragma once
// The explorer's agents list: a GtkListStore of agents, sorted by the store
// itself and shown by the window's tree view with the four columns of
// AgentsListOrder.h.
//
// Each row holds one number, the index of its agent in `agents()` (arrival
// order), which keeps every agent whole (genome included); cells are texts
// computed when they are drawn, so a row costs no text. The store is the
// tree view's model, so a path of the view names a row of the store.
//
// Speed. The store keeps its rows in a balanced sequence: a new row goes
// straight to its sorted place at a cost of order log n comparisons and one
// row-inserted signal, so appending stays cheap on a list of 100,000 rows.
// `clear` detaches the store from the view while it empties it. The tree
// view is in fixed-height mode, so a long list is never measured row by row.
//
// Sorting is GTK's: each column installs a sort function that compares the
// two rows' agents by the column's sections; a descending sort reverses the
// whole result, tie-break included. The store's default order (a header's
// third click) is arrival order. The list starts sorted by "rating",
// descending; afterwards only clicks on the column headers change the sort
// column and order.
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
  // Creates the empty store, makes it the model of `view` (replacing
  // whatever the view had) and appends the four columns, sorted by rating,
  // descending.
  explicit AgentsList(GtkTreeView* view);
  ~AgentsList();
  AgentsList(const AgentsList&) = delete;
  AgentsList& operator=(const AgentsList&) = delete;

  // The sorted store, the model that the tree view shows.
  GtkListStore* store() const { return store_; }

  // Adds the agents, in order, each at its sorted place.
  void append(std::vector<Agent> agents);
  // Removes every row.
  void clear();

  // The agents of the list, in arrival order.
  const std::vector<Agent>& agents() const { return agents_; }
  // The agent of a row of the store.
  const Agent& agentOfStoreRow(GtkTreeIter* storeRow) const;
  // The agent of the row that a path of the view names; an Error when it
  // names no row (a broken invariant).
  const Agent& agentOfViewPath(GtkTreePath* viewPath);

  // The first `limit` rows as the view orders them, each "id rating birth
  // death".
  std::vector<std::string> rowTextsInViewOrder(std::size_t limit = SIZE_MAX);

  // Current sort column id and order of the store
  // (GTK_TREE_SORTABLE_DEFAULT_SORT_COLUMN_ID for arrival order).
  gint sortColumnId() const;
  GtkSortType sortOrder() const;

 private:
  struct ColumnSort {
    AgentsList* list;
    const AgentColumn* column;
  };

  void appendRow(uint32_t index);
  uint32_t indexOfStoreRow(GtkTreeIter* storeRow) const;
  static gint compareRows(GtkTreeModel* store, GtkTreeIter* a, GtkTreeIter* b, gpointer column);
  static void cellText(GtkCellLayout*, GtkCellRenderer* cell, GtkTreeModel* model, GtkTreeIter* row,
                       gpointer column);
  static gint compareArrival(GtkTreeModel* store, GtkTreeIter* a, GtkTreeIter* b, gpointer list);

  GtkTreeView* view_;
  GtkListStore* store_;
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
  // The index of the row being inserted, while the store places it.
  std::optional<uint32_t> placing_;
  std::vector<ColumnSort> columnSorts_;
};

}  // namespace kestrova
