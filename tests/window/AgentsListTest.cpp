/*
 * Drives the agents list through a real GTK tree view: agents are appended in batches, headers are
 * clicked, and rows are read back in view order. The fixture builds a window holding a scrolled
 * view and puts an AgentsList on that view. Two orders are kept apart throughout: the store holds
 * agents as they arrived, while the view follows the current sort column and direction. The tests
 * check that later batches respect that sort, that view paths lead to the right agent, and that
 * scrolling behaves. Events are pumped where layout or scrolling must have settled before a check.
 */
#include "window/AgentsList.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AgentsForTests.h"
#include "GtkTestSupport.h"
#include "TestSupport.h"

namespace kestrova {
namespace {

using testsupport::errorOf;
using testsupport::Watchdog;
using windowtest::ensureGtk;
using windowtest::pumpEvents;

using windowtest::listAgent;

// A row text starts with the identifier, and std::stoi stops at the space after it, so the other
// columns are ignored.
std::vector<int32_t> idsInViewOrder(AgentsList& list) {
  std::vector<int32_t> ids;
  for (const std::string& row : list.rowTextsInViewOrder()) ids.push_back(std::stoi(row));
  return ids;
}

// Gives each test its own window, view and empty list, so no sort state or rows carry over from
// one test to the next.
class AgentsListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureGtk();
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // The scrolled window limits the view's height, which gives the scrolling test a range to move
    // in.
    GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
    view_ = GTK_TREE_VIEW(gtk_tree_view_new());
    gtk_container_add(GTK_CONTAINER(scroll), GTK_WIDGET(view_));
    gtk_container_add(GTK_CONTAINER(window_), scroll);
    gtk_window_set_default_size(GTK_WINDOW(window_), 300, 400);
    list_ = std::make_unique<AgentsList>(view_);
    // Showing the window and pumping events lets GTK lay out the view before a test reads or
    // scrolls it.
    gtk_widget_show_all(window_);
    pumpEvents();
  }
  void TearDown() override {
    // The list goes first because it was built on view_, and destroying the window destroys that
    // view too.
    list_.reset();
    gtk_widget_destroy(window_);
  }
  // Counts from 0, while sort ids count from 1. GTK returns null past the last column, which is
  // how the test for four columns checks that there is no fifth.
  GtkTreeViewColumn* column(int k) { return gtk_tree_view_get_column(view_, k); }

  // The view belongs to the window through the container chain, so view_ is a borrowed pointer and
  // only the window is destroyed.
  GtkWidget* window_ = nullptr;
  GtkTreeView* view_ = nullptr;
  std::unique_ptr<AgentsList> list_;
};

TEST_F(AgentsListTest, ViewShowsTheSortedStoreWithFourColumns) {
  Watchdog dog;
  GtkTreeModel* model = gtk_tree_view_get_model(view_);
  // The view is attached to the store itself, with no sorting model in between.
  EXPECT_EQ(model, GTK_TREE_MODEL(list_->store()));
  const char* titles[] = {"id", "rating", "birth", "death"};
  for (int k = 0; k < 4; ++k) {
    EXPECT_STREQ(gtk_tree_view_column_get_title(column(k)), titles[k]);
    EXPECT_EQ(gtk_tree_view_column_get_sort_column_id(column(k)), k + 1);
    EXPECT_TRUE(gtk_tree_view_column_get_resizable(column(k)));
    EXPECT_TRUE(gtk_tree_view_column_get_expand(column(k)));
    EXPECT_EQ(gtk_tree_view_column_get_spacing(column(k)), 3);
  }
  EXPECT_EQ(column(4), nullptr);
  gint id = 0;
  GtkSortType order = GTK_SORT_ASCENDING;
  // GTK returns false when the model is in its default, unsorted state, so this also proves that a
  // sort is active from the start.
  ASSERT_TRUE(gtk_tree_sortable_get_sort_column_id(GTK_TREE_SORTABLE(model), &id, &order));
  EXPECT_EQ(id, 2);
  EXPECT_EQ(order, GTK_SORT_DESCENDING);
}

TEST_F(AgentsListTest, RatingDescendingTiesHigherIdFirstAcrossBatches) {
  Watchdog dog;
  list_->append({listAgent(1, 5), listAgent(4, 9, Lifespan::Lived(2, 6))});
  // An empty batch between two others must leave the rows and the sort untouched.
  list_->append({});
  list_->append({listAgent(3, 5), listAgent(2, 9), listAgent(5, -1)});
  pumpEvents();
  EXPECT_EQ(list_->rowTextsInViewOrder(),
            (std::vector<std::string>{"4 9 2 6", "2 9 0 ---", "3 5 0 ---", "1 5 0 ---", "5 -1 0 ---"}));
  // The store keeps arrival order.
  std::vector<int32_t> stored;
  for (const Agent& a : list_->agents()) stored.push_back(a.identifier);
  EXPECT_EQ(stored, (std::vector<int32_t>{1, 4, 3, 2, 5}));
  // A null parent asks for the number of top-level rows.
  EXPECT_EQ(gtk_tree_model_iter_n_children(GTK_TREE_MODEL(list_->store()), nullptr), 5);
}

TEST_F(AgentsListTest, HeaderClicksSortAndTheSortSurvivesLaterBatches) {
  Watchdog dog;
  list_->append({listAgent(2, 1), listAgent(7, 3), listAgent(5, 2)});
  pumpEvents();
  // The list starts sorted by rating, so the first click on another column sorts ascending and the
  // second one descending.
  gtk_tree_view_column_clicked(column(0));
  EXPECT_EQ(idsInViewOrder(*list_), (std::vector<int32_t>{2, 5, 7}));
  EXPECT_TRUE(gtk_tree_view_column_get_sort_indicator(column(0)));
  EXPECT_EQ(gtk_tree_view_column_get_sort_order(column(0)), GTK_SORT_ASCENDING);
  gtk_tree_view_column_clicked(column(0));
  EXPECT_EQ(idsInViewOrder(*list_), (std::vector<int32_t>{7, 5, 2}));
  list_->append({listAgent(6, 0), listAgent(1, 9)});
  pumpEvents();
  EXPECT_EQ(idsInViewOrder(*list_), (std::vector<int32_t>{7, 6, 5, 2, 1}));
  EXPECT_TRUE(gtk_tree_view_column_get_sort_indicator(column(0)));
  EXPECT_FALSE(gtk_tree_view_column_get_sort_indicator(column(1)));
  EXPECT_EQ(gtk_tree_view_column_get_sort_order(column(0)), GTK_SORT_DESCENDING);
  // Clicks go on working on the re-attached view, in GTK's cycle: a third
  // click shows the store's arrival order, a fourth sorts ascending again.
  gtk_tree_view_column_clicked(column(0));
  EXPECT_EQ(idsInViewOrder(*list_), (std::vector<int32_t>{2, 7, 5, 6, 1}));
  list_->append({listAgent(3, 0)});
  // With no sort active, a new row goes to the end even though its identifier, 3, would sort
  // earlier.
  EXPECT_EQ(idsInViewOrder(*list_), (std::vector<int32_t>{2, 7, 5, 6, 1, 3}));
  gtk_tree_view_column_clicked(column(0));
  EXPECT_EQ(idsInViewOrder(*list_), (std::vector<int32_t>{1, 2, 3, 5, 6, 7}));
  list_->clear();
  EXPECT_TRUE(list_->rowTextsInViewOrder().empty());
  // Clearing removes the rows but keeps the sort chosen by the last click.
  EXPECT_EQ(list_->sortColumnId(), 1);
  EXPECT_EQ(list_->sortOrder(), GTK_SORT_ASCENDING);
}

// Every batch, small or long, goes in under the attached view, each row at
// its sorted place, whatever the sort column and order.
TEST_F(AgentsListTest, BatchesGoInAtTheirSortedPlacesUnderTheView) {
  Watchdog dog;
  GtkTreeModel* model = gtk_tree_view_get_model(view_);
  int inserted = 0, reordered = 0;
  // The unary plus turns the lambda into a plain function pointer, which G_CALLBACK can cast. It
  // can capture nothing, so the counter arrives as the signal's user data.
  g_signal_connect(model, "row-inserted", G_CALLBACK(+[](GtkTreeModel*, GtkTreePath*, GtkTreeIter*, int* n) { ++*n; }),
                   &inserted);
  g_signal_connect(model, "rows-reordered",
                   G_CALLBACK(+[](GtkTreeModel*, GtkTreePath*, GtkTreeIter*, gpointer, int* n) { ++*n; }), &reordered);
  gtk_tree_view_column_clicked(column(2));  // birth, ascending
  // The click may itself report a reordering, so counting starts afresh here and covers only the
  // appends.
  reordered = 0;
  // Births repeat after 97 rows, so the long batch contains ties that the identifier must settle.
  // With first = 1, row k = 1 gets rating 37 % 11 = 4 and birth 54.
  const auto batch = [](int32_t first, int32_t count) {
    std::vector<Agent> agents;
    // Births and ratings spread over the batch, so rows land all over the list.
    for (int32_t k = 0; k < count; ++k)
      agents.push_back(listAgent(first + k, (k * 37) % 11, Lifespan::AliveSince((k * 53 + first) % 97)));
    return agents;
  };
  list_->append(batch(1, 2));
  list_->append(batch(100, 1000));
  list_->append(batch(5000, 3));
  EXPECT_EQ(gtk_tree_view_get_model(view_), model);
  // One signal per row, 2 + 1000 + 3, and no reordering: rows are placed as they go in rather than
  // appended and sorted afterwards.
  EXPECT_EQ(inserted, 1005);
  EXPECT_EQ(reordered, 0);
  const std::vector<std::string> rows = list_->rowTextsInViewOrder();
  ASSERT_EQ(rows.size(), 1005u);
  // Births and identifiers here are never negative, so -1 lets the first row pass the ordering
  // check.
  int previousBirth = -1, previousId = -1;
  for (const std::string& row : rows) {
    int id = 0, rating = 0, birth = 0;
    // These agents are all alive, so the fourth text is dashes and only three numbers are read.
    ASSERT_EQ(std::sscanf(row.c_str(), "%d %d %d", &id, &rating, &birth), 3);
    // Birth must rise, or stay equal while the identifier rises. The strict comparison also
    // catches a row that appears twice in succession.
    EXPECT_TRUE(birth > previousBirth || (birth == previousBirth && id > previousId)) << row;
    previousBirth = birth;
    previousId = id;
  }
  gtk_tree_view_column_clicked(column(2));  // descending
  list_->append(batch(9000, 500));
  const std::vector<std::string> after = list_->rowTextsInViewOrder();
  ASSERT_EQ(after.size(), 1505u);
  // Larger than any birth or identifier used here, so the first row passes the descending check.
  previousBirth = 1 << 30, previousId = 1 << 30;
  for (const std::string& row : after) {
    int id = 0, rating = 0, birth = 0;
    ASSERT_EQ(std::sscanf(row.c_str(), "%d %d %d", &id, &rating, &birth), 3);
    EXPECT_TRUE(birth < previousBirth || (birth == previousBirth && id < previousId)) << row;
    previousBirth = birth;
    previousId = id;
  }
  EXPECT_EQ(list_->agents().size(), 1505u);
  EXPECT_EQ(list_->agents().front().identifier, 1);
  // The last batch starts at 9000 and has 500 agents, so the latest arrival is 9499 wherever the
  // view shows it.
  EXPECT_EQ(list_->agents().back().identifier, 9499);
  list_->clear();
  // Clearing must empty the same model rather than swap in a new one, and the header arrow must
  // stay.
  EXPECT_EQ(gtk_tree_view_get_model(view_), model);
  EXPECT_TRUE(gtk_tree_view_column_get_sort_indicator(column(2)));
  EXPECT_EQ(gtk_tree_view_column_get_sort_order(column(2)), GTK_SORT_DESCENDING);
  EXPECT_EQ(list_->sortColumnId(), 3);
}

// Rows that sort in above the rows in sight (later ids tie on rating and
// go first) leave a view at the top showing the top; a view the user has
// scrolled stays where it is.
TEST_F(AgentsListTest, AViewAtTheTopKeepsShowingTheTopAsRowsSortInAbove) {
  Watchdog dog;
  GtkAdjustment* scroll = gtk_tree_view_get_vadjustment(view_);
  int32_t next = 1;
  auto batch = [&] {
    std::vector<Agent> agents;
    // Ratings are equal and identifiers keep rising, so under the initial descending sort each new
    // batch lands above the earlier ones.
    for (int k = 0; k < 40; ++k) agents.push_back(listAgent(next++, 7));
    list_->append(std::move(agents));
    pumpEvents();
  };
  for (int b = 0; b < 10; ++b) batch();
  // The highest scroll value is the upper bound less one page, so more than two pages leave room
  // to scroll down a full page below.
  ASSERT_GT(gtk_adjustment_get_upper(scroll), gtk_adjustment_get_page_size(scroll) * 2) << "too few rows to scroll";
  EXPECT_EQ(gtk_adjustment_get_value(scroll), gtk_adjustment_get_lower(scroll));
  GtkTreePath* first = nullptr;
  // The scroll value alone does not say which row is on top, so the first visible path is checked
  // too. GTK allocates that path, and the caller must free it.
  ASSERT_TRUE(gtk_tree_view_get_visible_range(view_, &first, nullptr));
  EXPECT_EQ(gtk_tree_path_get_indices(first)[0], 0);
  gtk_tree_path_free(first);

  const double scrolled = gtk_adjustment_get_lower(scroll) + gtk_adjustment_get_page_size(scroll);
  gtk_adjustment_set_value(scroll, scrolled);
  pumpEvents();
  batch();
  // Requires only that the view has not jumped back to the top, not that it holds an exact
  // position.
  EXPECT_GT(gtk_adjustment_get_value(scroll), gtk_adjustment_get_lower(scroll));
}

TEST_F(AgentsListTest, DeathColumnPutsTheLivingFirst) {
  Watchdog dog;
  list_->append({listAgent(1, 0, Lifespan::Lived(0, 8)), listAgent(2, 0, Lifespan::AliveSince(3)),
                 listAgent(3, 0, Lifespan::Lived(1, 4)), listAgent(4, 0, Lifespan::AliveSince(1))});
  // One click gives ascending order: 2 before 4 among the living, where the higher identifier
  // would come first if they went by birth, 1 before 3, then the deaths at 4 and 8.
  gtk_tree_view_column_clicked(column(3));
  EXPECT_EQ(list_->rowTextsInViewOrder(),
            (std::vector<std::string>{"2 0 3 ---", "4 0 1 ---", "3 0 1 4", "1 0 0 8"}));
}

TEST_F(AgentsListTest, ViewPathsNameTheStoreRowsAgentUnderAnySort) {
  Watchdog dog;
  list_->append({listAgent(10, 1), listAgent(20, 3), listAgent(30, 2)});
  // The three passes cover rating descending, identifier ascending and identifier descending,
  // because the click comes at the end of each pass. In the first pass the view shows 20, 30, 10
  // while the store holds 10, 20, 30.
  for (int clicks = 0; clicks < 3; ++clicks) {
    const std::vector<int32_t> ids = idsInViewOrder(*list_);
    for (int k = 0; k < 3; ++k) {
      GtkTreePath* path = gtk_tree_path_new_from_indices(k, -1);
      EXPECT_EQ(list_->agentOfViewPath(path).identifier, ids[static_cast<std::size_t>(k)]);
      gtk_tree_path_free(path);
    }
    gtk_tree_view_column_clicked(column(0));
  }
  // Index 3 is one past the last of three rows, so the lookup must fail with a message that names
  // the path.
  GtkTreePath* outside = gtk_tree_path_new_from_indices(3, -1);
  EXPECT_EQ(errorOf([&] { list_->agentOfViewPath(outside); }),
            "agentOfViewPath: no row of the agents list at path 3");
  gtk_tree_path_free(outside);
}

TEST_F(AgentsListTest, CellsShowTheColumnTexts) {
  Watchdog dog;
  list_->append({listAgent(12, -3, Lifespan::Lived(4, 9))});
  pumpEvents();
  GtkTreeModel* model = gtk_tree_view_get_model(view_);
  GtkTreeIter row;
  ASSERT_TRUE(gtk_tree_model_get_iter_first(model, &row));
  const char* expected[] = {"12", "-3", "4", "9"};
  for (int k = 0; k < 4; ++k) {
    // Fills the column's renderer from this row without drawing, so the text can be read straight
    // from the renderer.
    gtk_tree_view_column_cell_set_cell_data(column(k), model, &row, FALSE, FALSE);
    GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(column(k)));
    ASSERT_EQ(g_list_length(cells), 1u);
    gchar* text = nullptr;
    gfloat xalign = 0;
    // g_object_get returns a copy of the text, which is freed below. The cell list is freed too,
    // but the renderers in it still belong to the column.
    g_object_get(cells->data, "text", &text, "xalign", &xalign, nullptr);
    EXPECT_STREQ(text, expected[k]);
    // Cell texts are right-aligned. The value 1.0 is exact in floating point, so plain equality
    // works.
    EXPECT_EQ(xalign, 1.0f);
    g_free(text);
    g_list_free(cells);
  }
}

}  // namespace
}  // namespace kestrova
