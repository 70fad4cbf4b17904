# The shell's network commands on U-Boot's simple network through Link and Dovrik, against Linux.
# U-Boot starts no driver it did not load itself: connect them.
connect -r
ifconfig -s eth0 static 127.10.0.2 255.255.255.0 127.10.0.1
echo net: static %lasterror%
ifconfig -l eth0
ping -n 3 127.10.0.1
echo net: ping %lasterror%
ping -n 1 -l 3972 127.10.0.1
echo net: done
reset -s
