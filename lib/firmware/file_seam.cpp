#include "z512/firmware/file_seam.h"

// The live table starts as the system's; tests swap entries in it and restore them.
FileSeam& file_seam() {
  static FileSeam seam = file_seam_system();
  return seam;
}
