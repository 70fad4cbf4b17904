echo front page: the shell ran its start-up script
exit
