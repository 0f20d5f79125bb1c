"""How two renders of 32-bit floats (as flintwick-clap-render writes them) differ: the number of
samples that differ, of how many, the largest difference and the first frame that differs.
    raw_difference.py A.raw B.raw CHANNELS"""
import array
import math
import sys

a = array.array("f", open(sys.argv[1], "rb").read())
b = array.array("f", open(sys.argv[2], "rb").read())
channels = int(sys.argv[3])
if len(a) != len(b):
    sys.exit("lengths %d and %d" % (len(a), len(b)))
differing = [i for i, (x, y) in enumerate(zip(a, b)) if x != y and not (math.isnan(x) and math.isnan(y))]
largest = max((abs(a[i] - b[i]) for i in differing), default=0.0)
first = differing[0] // channels if differing else -1
print("%d of %d samples, largest %.3g, first at frame %d" % (len(differing), len(a), largest, first))
