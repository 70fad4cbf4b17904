@echo -off
# The LUN of the test-side SCSI adapter: connected, mapped, its file found on whichever file
# system serves it, read, copied and read back.
fs0:
connect -r
map -r
for %a in fs0 fs1 fs2 fs3 fs4 fs5
  if exist "%a:\Lun Hello.txt" then
    echo both: the LUN's volume is mapped
    type "%a:\Lun Hello.txt"
    cp -q "%a:\Lun Hello.txt" %a:\copied.txt
    type %a:\copied.txt
  endif
endfor
echo both: done
reset -s
