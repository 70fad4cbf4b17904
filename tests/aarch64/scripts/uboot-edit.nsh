@echo -off
fs0:
echo old line > a.txt
echo 0123 >a b.txt
echo keys:edit
edit a.txt
# the editor leaves the serial console mid-row
echo edit ended
echo both: edit %lasterror%
type a.txt
echo keys:hexedit
hexedit b.txt
echo hexedit ended
echo both: hexedit %lasterror%
type b.txt
echo keys:disk
hexedit -d blk0 0 1
echo hexedit ended
echo ub: hexedit ^-d %lasterror%
ls
echo both: done
reset -s
