/* Decodes a stored load option (file argv[1]) with the efiboot library and prints its parts, one
   per line: valid, attrs, desc, pathlen, path, data (hex). */
#include <efivar/efivar.h>
#include <efivar/efiboot.h>

#include <stdio.h>
#include <stdlib.h>

int
main (int argc, char **argv)
{
  if (argc != 2) {
    return 2;
  }
  FILE *In = fopen (argv[1], "rb");
  if (In == NULL) {
    return 2;
  }
  static uint8_t Buffer[1 << 20];
  size_t Size = fread (Buffer, 1, sizeof (Buffer), In);
  fclose (In);
  efi_load_option *Option = (efi_load_option *)Buffer;
  int Valid               = efi_loadopt_is_valid (Option, Size);
  printf ("valid=%d\n", Valid);
  if (!Valid) {
    return 0;
  }
  printf ("attrs=%x\n", efi_loadopt_attrs (Option));
  printf ("desc=%s\n", (const char *)efi_loadopt_desc (Option, Size));
  uint16_t PathLength = efi_loadopt_pathlen (Option, Size);
  printf ("pathlen=%u\n", PathLength);
  static char Text[8192];
  if (efidp_format_device_path (Text, sizeof (Text), efi_loadopt_path (Option, Size), PathLength) < 0) {
    Text[0] = 0;
  }
  printf ("path=%s\n", Text);
  unsigned char *Data   = NULL;
  size_t         Length = 0;
  printf ("data=");
  if (efi_loadopt_optional_data (Option, Size, &Data, &Length) == 0) {
    for (size_t Index = 0; Index < Length; Index++) {
      printf ("%02x", Data[Index]);
    }
  }
  printf ("\n");
  return 0;
}
