@echo -off
echo path %0
echo shell: support %uefishellsupport%
# a comment line
foo
echo shell: lasterror %lasterror%
echo shell: a^#b # comment
echo shell: [%undefined%] 100%
fs0:
echo shell: redirected > NUL
# Commands run on either machine; their status where both machines give the same.
echo shell: piped | echo shell: second stage
ver > NUL
echo shell: ver %lasterror%
dh > NUL
echo shell: dh %lasterror%
dh -v > NUL
echo shell: dh ^-v %lasterror%
dh -d > NUL
echo shell: dh ^-d %lasterror%
devices > NUL
echo shell: devices %lasterror%
drivers > NUL
echo shell: drivers %lasterror%
devtree > NUL
echo shell: devtree %lasterror%
openinfo 1 > NUL
echo shell: openinfo 1 %lasterror%
drvcfg > NUL
echo shell: drvcfg %lasterror%
drvdiag > NUL
echo shell: drvdiag %lasterror%
memmap > NUL
echo shell: memmap %lasterror%
dmem > NUL
echo shell: dmem %lasterror%
mode > NUL
echo shell: mode %lasterror%
map -r > NUL
echo shell: map ^-r %lasterror%
ls -r > NUL
echo shell: ls ^-r %lasterror%
dmpstore > NUL
echo shell: dmpstore %lasterror%
pci > NUL
echo shell: pci ran
smbiosview > NUL
echo shell: smbiosview ran
acpiview -l > NUL
echo shell: acpiview ^-l ran
bcfg boot dump > NUL
echo shell: bcfg boot dump ran
hexedit -m 0 FFFFFFFFFFFFFFFF > NUL
echo shell: hexedit ^-m 0 FFFFFFFFFFFFFFFF ran
help hexedit > NUL
echo shell: help hexedit ran
# A drive change that fails is a failing command: the script goes on, lasterror says why.
fs9:
echo shell: after fs9: %lasterror%
# The last word after -section that names a command is the command.
help -section NAME ls
echo shell: done
exit 3
