#pragma once
// The 44 objects of the explorer's window description that the program uses,
// each under the name the description gives it, in the order in which they
// are looked up. One table (`KESTROVA_EXPLORER_OBJECTS`) serves the record,
// the lookup and the probe, so they never disagree.
//
// GUI thread only; the builder that made the objects owns them and must
// outlive the record.

#include <gtk/gtk.h>

#include "window/WidgetLookup.h"

// X(class, name) for every object, in lookup order.
#define KESTROVA_EXPLORER_OBJECTS(X)        \
  X(GtkWindow, explorerWindow)              \
  X(GtkStatusbar, explorerStatusbar)        \
  X(GtkButton, stopButton)                  \
  X(GtkLabel, explorerWorkingLabel)         \
  X(GtkButton, allLivingButton)             \
  X(GtkButton, allLandmarksButton)          \
  X(GtkButton, allAncestorsButton)          \
  X(GtkEntry, idRangeFirstEntry)            \
  X(GtkEntry, idRangeLastEntry)             \
  X(GtkButton, idRangeGoButton)             \
  X(GtkEntry, ratingMinEntry)               \
  X(GtkEntry, ratingCountEntry)             \
  X(GtkButton, ratingGoButton)              \
  X(GtkTreeView, agentsTreeView)            \
  X(GtkEntry, agentIdEntry)                 \
  X(GtkButton, parentLeftButton)            \
  X(GtkButton, parentRightButton)           \
  X(GtkLabel, ratingLabel)                  \
  X(GtkLabel, lifespanLabel)                \
  X(GtkTextBuffer, genomeListingTextBuffer) \
  X(GtkTextView, genomeListingTextView)     \
  X(GtkTextBuffer, outputListingTextBuffer) \
  X(GtkTextView, outputListingTextView)     \
  X(GtkEntry, requiredPatternEntry)         \
  X(GtkCheckButton, matchSwitchPatternCheckButton) \
  X(GtkCheckButton, matchPUpCheckButton)    \
  X(GtkCheckButton, matchPDownCheckButton)  \
  X(GtkRadioButton, allRadioButton)         \
  X(GtkRadioButton, activeRadioButton)      \
  X(GtkRadioButton, interestingRadioButton) \
  X(GtkButton, setGeneFilterButton)         \
  X(GtkTextBuffer, traceSenderTextBuffer)   \
  X(GtkTextView, traceSenderTextView)       \
  X(GtkTextBuffer, traceReceiverTextBuffer) \
  X(GtkTextView, traceReceiverTextView)     \
  X(GtkEntry, traceInputsEntry)             \
  X(GtkLabel, timeStepLabel)                \
  X(GtkButton, traceFirstButton)            \
  X(GtkButton, traceBackButton)             \
  X(GtkButton, traceForwardButton)          \
  X(GtkButton, traceLastButton)             \
  X(GtkEntry, geneNumberEntry)              \
  X(GtkTextBuffer, geneHistoryTextBuffer)   \
  X(GtkTextView, geneHistoryTextView)

namespace kestrova {

struct ExplorerWidgets {
#define KESTROVA_DECLARE_OBJECT(Class, name) Class* name = nullptr;
  KESTROVA_EXPLORER_OBJECTS(KESTROVA_DECLARE_OBJECT)
#undef KESTROVA_DECLARE_OBJECT
};

// Looks the 44 objects up one at a time, in table order, each checked for
// its class (`need`); the first missing or mistyped object ends the lookup
// with an Error naming it.
ExplorerWidgets lookupExplorerWidgets(GtkBuilder* builder);

}  // namespace kestrova
