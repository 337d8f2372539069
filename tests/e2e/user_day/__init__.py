"""Helpers of test_user_day.py: the files a user's day leaves behind, read
the way other programs read them (files.py, dbf_tool.py) and the search
screen as the browsing rules lay it out (screens.py)."""
