/* Drives a machine through the flat interface from C. Returns 0 when every
 * check holds, else the number of the first failed check. */

#include <stdlib.h>
#include <string.h>

#include "machine/QuorlanMachine.h"

int flatInterfaceFromC(void) {
  QuorlanMachine* m = qm_create(2);
  if (m == NULL) return 1;
  qm_addGene(m, 0, 0, 1, 0);
  qm_step(m);
  if (qm_getActivity(m, 0) != -1 || qm_getActivity(m, 1) != 1) return 2;

  QuorlanMachine* c = qm_clone(m);
  qm_addActivity(c, 1, 5);
  if (qm_getActivity(c, 1) != 6 || qm_getActivity(m, 1) != 1) return 3;

  char* text = qm_shortShow(m);
  if (text == NULL) return 4;
  int same = strcmp(text, "   0: -1 [0 +1 -0] \n   1: 1 \n") == 0;
  free(text);
  if (!same) return 5;

  int32_t genes[4];
  qm_exportGenes(c, genes);
  if (qm_nGenes(c) != 1 || genes[0] != 0 || genes[1] != 0 || genes[2] != 1 || genes[3] != 0) return 6;

  qm_finalize(m);
  qm_finalize(c);
  qm_finalize(NULL);
  return 0;
}
