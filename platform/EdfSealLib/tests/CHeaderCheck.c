/* The public header compiles as C, with the same record layout as in C++. */
#include <edfseallib/edfseallib.h>

#include <stddef.h>

_Static_assert(sizeof(struct edf_hdr_struct_decrypt) == 154448, "header record layout in C");
_Static_assert(offsetof(struct edf_hdr_struct_decrypt, signalparam) == 848, "header record layout in C");
_Static_assert(sizeof(struct edf_param_struct_decrypt) == 240, "signal record layout in C");
_Static_assert(offsetof(struct edf_annotation_struct_decrypt, annotation) == 24, "annotation layout in C");

int edfseal_c_header_check(void);
int edfseal_c_header_check(void)
{
  return EDFSEAL_MAX_SIGNALS;
}
