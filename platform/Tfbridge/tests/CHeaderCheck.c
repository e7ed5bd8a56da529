/* The public header compiles as C. */
#include <tfbridge/tf_bridge.h>

_Static_assert(sizeof(TF_Output) == sizeof(void*) * 2, "operation output layout in C");

int tfbridge_c_header_check(void);
int tfbridge_c_header_check(void)
{
  return TF_INVALID_ARGUMENT + (int)TF_DataTypeSize(TF_FLOAT);
}
