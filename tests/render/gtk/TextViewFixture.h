#pragma once
// A shown window holding one text view whose buffer has the rich-text tags:
// the ground of the GTK layer's tests.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "GtkTestSupport.h"
#include "render/TagTable.h"

namespace kestrova::testsupport {

class TextViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(initGtkForTests());
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    view_ = GTK_TEXT_VIEW(gtk_text_view_new());
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    buildTagTable(buffer());
    gtk_widget_show_all(window_);
  }
  void TearDown() override {
    if (window_) gtk_widget_destroy(window_);
    pumpEvents();
  }

  GtkTextBuffer* buffer() const { return gtk_text_view_get_buffer(view_); }

  GtkWidget* window_ = nullptr;
  GtkTextView* view_ = nullptr;
};

}  // namespace kestrova::testsupport
