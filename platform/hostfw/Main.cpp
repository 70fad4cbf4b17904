// hostfw [options] [IMAGE [ARGS...]]: boots the hosted UEFI machine.
int
main (int argc, char **argv)
{
  return 2;
}
