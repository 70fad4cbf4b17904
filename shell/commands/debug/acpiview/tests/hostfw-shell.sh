#!/bin/sh
# Runs acpiview in the shell under hostfw over the tables of DATA and an iBFT (--acpi): lists
# them, shows the iBFT (a signature with small letters), dumps the MADT to the volume and checks
# the file holds the table's exact bytes.
# usage: hostfw-shell.sh HOSTFW SHELL DATA
hostfw=$1 shell=$2 data=$3
root=$(mktemp -d) || exit 1
trap 'rm -rf "$root"' EXIT
cp "$shell" "$root/Shell.efi"
tables=$root.acpi
mkdir -p "$tables" && cp "$data"/*.dat "$tables"/ || exit 1
trap 'rm -rf "$root" "$tables"' EXIT
# A bare 36-byte iBFT header (signature, length 36, revision 1, OEM ID and table ID).
printf 'iBFT\044\000\000\000\001\000BOCHS BXPC    \000\000\000\000\000\000\000\000\000\000\000\000' > "$tables/ibft.dat"
# The first key only ends the start-up wait.
printf ' fs0:\racpiview -l\racpiview -s iBFT\racpiview -s apic -d\racpiview -s ..\\\\x -d\rexit\r' > "$root.keys"
out=$("$hostfw" --no-drivers --clock virtual --strict --no-reboot --mode 200x60 --acpi "$tables" --fs "$root" \
      --keys "$root.keys" "$root/Shell.efi" 2>&1 | tr -d '\r')
rm -f "$root.keys"
fail=0
for text in "   5. APIC" "   8. iBFT" "  14. SRAT" " --------------- iBFT Table ---------------" "Dumping ACPI table to : .\\apic0000.bin ... DONE." \
            "acpiview: Invalid table signature"; do
  if ! printf '%s\n' "$out" | grep -qF -- "$text"; then
    echo "missing: $text"
    fail=1
  fi
done
if ! cmp -s "$root/apic0000.bin" "$data/apic.dat"; then
  echo "apic0000.bin differs from apic.dat"
  fail=1
fi
if [ $fail != 0 ]; then
  printf '%s\n' "$out" | tail -40
fi
exit $fail
