"""How the programs run under Wine name a file of this machine.

    windows_path(path)    the path as a Windows program under Wine opens it: the Unix root is drive Z:
"""
import os


def windows_path(path):
    """PATH (made absolute from the current folder) on drive Z:, with backslashes."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")
