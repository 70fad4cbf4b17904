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
echo shell: piped | echo shell: second stage
echo shell: done
exit 3
